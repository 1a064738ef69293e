// The status channel's vocabulary: event codes, status words and action prefixes.
#pragma once

#include <cstdint>
#include <string_view>

namespace dbu {

// Event codes of evSetStatusbar / gSetStatusbar.
enum StatusEvent : int32_t {
  eStatusInit = 0,    // Long n: start a progress range of n steps
  eStatusStep = 1,    // Empty: one step done
  eStatusText = 2,    // String: main status line
  eStatusDetail = 3,  // String: detail line, empty clears it
  eStatusLog = 5,     // array of three Strings: area, message, status word
};

// Status words: the third element of a log entry.
inline constexpr std::string_view gsStatusOK = "--> OK";
inline constexpr std::string_view gsStatusInformation = "--> INFORMATION";
inline constexpr std::string_view gsStatusWarnung = "--> WARNUNG";
inline constexpr std::string_view gsStatusBeginn = "--> BEGINN";
inline constexpr std::string_view gsStatusEnde = "--> ENDE";
inline constexpr std::string_view gsStatusAbbruch = "--> ABBRUCH";
inline constexpr std::string_view gsStatusEntfernt = "--> ENTFERNT";
inline constexpr std::string_view gsStatusEingefuegt = "--> EINGEFUEGT";
inline constexpr std::string_view gsStatusIgnoriert = "--> IGNORIERT";
inline constexpr std::string_view gsStatusAktualisiert = "--> AKTUALISIERT";

// Action prefixes: the start of a task's detail line, followed by a table name.
inline constexpr std::string_view gsActionCreateTables = "Erstelle Tabellen - ";
inline constexpr std::string_view gsActionUpdateTables = "Aktualisiere Tabellen - ";
inline constexpr std::string_view gsActionUpdateData = "Aktualisiere Daten - ";
inline constexpr std::string_view gsActionDropTables = "Entferne Tabellen - ";
inline constexpr std::string_view gsActionCreateTypes = "Erstelle Typen - ";
inline constexpr std::string_view gsActionDropTypes = "Entferne Typen - ";
inline constexpr std::string_view gsActionRenameTables = "Benenne Tabellen um - ";

}  // namespace dbu
