// What an engine answered to a batch, in the scripted TDS server's reply format (tds_server.py):
// the rows of a result set typed by their values, nothing, or an error. Shared by the replay of a
// recording and the SQLite backend.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/database/session.h"

namespace dbu::testing {

// The reply to a batch that produced `r`: one result set with its columns typed by their first
// value that is not NULL (integers as bigint, reals as float, times as datetime, text and columns
// of NULLs only as nvarchar), or a statement's end when it has no columns. Raises
// std::invalid_argument for what TDS cannot carry as it is (binary values, a column mixing kinds
// of values); `sql` names the batch in that message.
nlohmann::json ReplyOf(const platform::ResultSet& r, const std::string& sql);

// The reply to a batch the engine refused: error `number` (50000 unless SQL Server has one for
// the text), class 16, with the engine's message; a line the message ends with, " (line 3)",
// goes where SQL Server sends it, in the message's line number.
nlohmann::json ErrorReply(const std::string& message, int32_t number = 50000);

}  // namespace dbu::testing
