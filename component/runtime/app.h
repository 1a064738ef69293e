// The component's identity: what the run time's App object tells a VB-style program about the
// module it runs in. The release the component serves is derived from EXEName, nowhere else.
#pragma once

#include <cstdint>
#include <string_view>

namespace dbu::app {

// Name under which the module is built; also the base name of its file.
inline constexpr std::string_view EXEName = "XPDyDBU2001";

// File and product version 20.102.1901.
inline constexpr int32_t Major = 20;
inline constexpr int32_t Minor = 102;
inline constexpr int32_t Revision = 1901;
inline constexpr std::string_view VersionText = "20.102.1901";

// Registration identity, kept for hosts that look the component up by it.
inline constexpr std::string_view ClassName = "CDBUpdate";
inline constexpr std::string_view ProgID = "XPDyDBU2001.CDBUpdate";
inline constexpr std::string_view ClsidCDBUpdate = "{EA6A7ACB-3EA4-4A47-B065-6E7939C035BF}";
inline constexpr std::string_view IidCDBUpdate = "{D921E08A-F848-4177-89B0-E96C1D85FF2C}";
inline constexpr std::string_view IidIDBUpdate = "{C70880F6-3C49-44A4-BF63-29CF47FF769A}";
inline constexpr std::string_view TypeLibId = "{4B09CD81-DCB9-45E5-82C0-BE3ACE585DA7}";
inline constexpr std::string_view TypeLibHelp = "XPD DBUpdate JJ.V";
inline constexpr std::string_view Comments = "Datenbankupdate JJ.V";

}  // namespace dbu::app
