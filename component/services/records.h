// Records passed to the database service's table operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbu {

// One column. lType: 2 smallint, 4 int, 8 datetime, 10 and 14 text of lSize characters, 20 a 0/1
// flag. lAttribute: 5 identity key column, 2 NOT NULL, 1 NULL allowed.
struct FieldDefinition {
  int32_t lAttribute = 0;
  int32_t lType = 0;
  int32_t lSize = 0;
  std::string sDefault;
  std::string sDescription;
  std::string sName;
  bool operator==(const FieldDefinition&) const = default;
};

// One index column; lOrder is always 0.
struct IndexField {
  std::string sName;
  int32_t lOrder = 0;
  bool operator==(const IndexField&) const = default;
};

// Field type, attribute, index-kind and relation-kind codes.
inline constexpr int32_t kTypeSmallInt = 2;
inline constexpr int32_t kTypeLong = 4;
inline constexpr int32_t kTypeDateTime = 8;
inline constexpr int32_t kTypeText = 10;
inline constexpr int32_t kTypeWideText = 14;
inline constexpr int32_t kTypeFlag = 20;
inline constexpr int32_t kAttrIdentityKey = 5;
inline constexpr int32_t kAttrNotNull = 2;
inline constexpr int32_t kAttrNull = 1;
inline constexpr int32_t kIndexPrimaryKey = 2;
inline constexpr int32_t kIndexPlain = 0;
inline constexpr int32_t kRelationNotNull = 4;
inline constexpr int32_t kRelationNullable = 2;

// The name/value array handed to DBUPublics.gInsertFieldValues: a 2-D String array whose row 0
// holds the column names and row 1 the values as SQL literal text, one column k per entry.
struct NameValueArray {
  std::vector<std::string> asNames;
  std::vector<std::string> asValues;

  static NameValueArray WithNames(std::vector<std::string> names) {
    NameValueArray a;
    a.asValues.resize(names.size());
    a.asNames = std::move(names);
    return a;
  }
  size_t Count() const { return asNames.size(); }
  bool operator==(const NameValueArray&) const = default;
};

}  // namespace dbu
