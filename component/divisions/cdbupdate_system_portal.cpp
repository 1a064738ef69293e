// Build 21 of the System division: the table PortalMsgStatus (who read, answered, deleted, stored
// and archived each client-portal message, and its follow-up marking), its registration, indexes
// and relations to Person_v4, and the removal of the older PortalConversation.
//
// Every statement may meet 50504 or 50016 on a partly updated database; the task then goes on
// with the next statement. A failing If-test therefore goes on inside the If.
#include <string>
#include <vector>

#include "component/divisions/cdbupdate_system.h"
#include "component/runtime/convert.h"
#include "component/runtime/error.h"
#include "component/services/records.h"

namespace dbu {
namespace {

constexpr const char* kTable = "PortalMsgStatus";
constexpr const char* kDescription = "20.01 TAVERON LinkDesk Message-Stati (IK)";

struct Column {
  const char* sName;
  int32_t lType;
  const char* sSize;  // as text, converted like the original's "40"
  int32_t lAttribute;
  const char* sDefault;
  const char* sDescription;
};

constexpr Column kColumns[] = {
    {"idPortalMsgStatus", kTypeLong, "", kAttrIdentityKey, "", ""},
    {"MsgGuid", kTypeText, "40", kAttrNotNull, "", "GUID der Message"},
    {"dlMsgTyp", kTypeLong, "", kAttrNotNull, "", "Typ der Message, z.B. Kommunikation"},
    {"flIdMandant", kTypeLong, "", kAttrNotNull, "", "Ps-Id des Mandanten"},
    {"ddtGelesen", kTypeDateTime, "", kAttrNull, "", "letztes Datum 'gelesen am'"},
    {"flIdMitGelesen", kTypeLong, "", kAttrNull, "",
     "Ps-Id des Mitarbeiters, der die Kommunikation zuletzt gelesen hat"},
    {"ddtBeantwortet", kTypeDateTime, "", kAttrNull, "", "letztes Datum 'beantwortet am'"},
    {"flIdMitBeantwortet", kTypeLong, "", kAttrNull, "",
     "Ps-Id des Mitarbeiters, der die Kommunikation zuletzt beantwortet hat"},
    {"ddtGeloescht", kTypeDateTime, "", kAttrNull, "", "Datum 'gelöscht am'"},
    {"flIdMitGeloescht", kTypeLong, "", kAttrNull, "",
     "Ps-Id des Mitarbeiters, der die Kommunikation gelöscht hat"},
    {"ddtGespeichert", kTypeDateTime, "", kAttrNull, "",
     "letztes Speicherdatum (Ablage in Akte, Speichern unter)"},
    {"flIdMitGespeichert", kTypeLong, "", kAttrNull, "",
     "Ps-Id des Mitarbeiters, der die Kommunikation zuletzt gespeichert hat"},
    {"ddtArchivDocuware", kTypeDateTime, "", kAttrNull, "", "letztes Docuware-Archivierung"},
    {"flIdMitArchivDocuware", kTypeLong, "", kAttrNull, "",
     "Ps-Id des Mitarbeiters, der die Kommunikation zuletzt in Docuware hat"},
    {"ddtArchivKwp", kTypeDateTime, "", kAttrNull, "", "letztes KWP-Archivierung"},
    {"flIdMitArchivKwp", kTypeLong, "", kAttrNull, "",
     "Ps-Id des Mitarbeiters, der die Kommunikation zuletzt in KWP hat"},
    {"dlKennzeichnungsStatus", kTypeSmallInt, "", kAttrNotNull, "0",
     "Nachverfolgung, erledigt usw."},
    {"ddtKennzeichnungsStatus", kTypeDateTime, "", kAttrNull, "", "Datum KennzeichnungsStatus"},
    {"flIdMitKennz", kTypeLong, "", kAttrNull, "",
     "Ps-Id des Mitarbeiters, der den Status gesetzt hat"},
};

struct Index {
  const char* sColumn;
  int32_t lKind;
};

constexpr Index kIndexes[] = {
    {"idPortalMsgStatus", kIndexPrimaryKey},
    {"dlMsgTyp", kIndexPlain},
    {"flIdMandant", kIndexPlain},
    {"MsgGuid", kIndexPlain},
};

struct Relation {
  const char* sColumn;
  int32_t lKind;
};

constexpr Relation kRelations[] = {
    {"flIdMandant", kRelationNotNull},         {"flIdMitGelesen", kRelationNullable},
    {"flIdMitBeantwortet", kRelationNullable}, {"flIdMitGeloescht", kRelationNullable},
    {"flIdMitGespeichert", kRelationNullable}, {"flIdMitArchivDocuware", kRelationNullable},
    {"flIdMitArchivKwp", kRelationNullable},   {"flIdMitKennz", kRelationNullable},
};

// One statement under "resume with the next statement on 50504 and 50016".
template <class F>
void mStatement(F&& statement) {
  rt::ResumeNextOn({kErrDbuIndexExists, kErrDbuObjectExists}, std::forward<F>(statement));
}

std::vector<FieldDefinition> mPortalMsgStatusFields() {
  // Room for 51 definitions, cut to the filled ones.
  std::vector<FieldDefinition> aFields(51);
  size_t lCount = 0;
  for (const Column& c : kColumns) {
    FieldDefinition& f = aFields[lCount++];
    f.sName = c.sName;
    f.lType = c.lType;
    if (*c.sSize != '\0') f.lSize = rt::CLng(rt::Variant(c.sSize));
    f.lAttribute = c.lAttribute;
    f.sDefault = c.sDefault;
    f.sDescription = c.sDescription;
  }
  aFields.resize(lCount);
  return aFields;
}

}  // namespace

void CDBUpdate_System::mCreateTablePortalMsgStatusB21() {
  try {
    mStatement([&] { mRaiseTaskStatus(kTable); });

    bool bCreate = true;
    mStatement([&] { bCreate = !moDBU->gbFieldExists(kTable, "idPortalMsgStatus"); });
    if (bCreate) {
      std::vector<FieldDefinition> aFields = mPortalMsgStatusFields();
      mStatement([&] { moDBU->gCreateDbTable(kTable, kDescription, aFields); });
    }

    mStatement([&] { moDBUPublics->gRegisterTable("System", kTable, 0); });

    for (const Index& i : kIndexes) {
      mStatement([&] { moDBU->gCreateIndex(kTable, {IndexField{i.sColumn, 0}}, i.lKind); });
    }
    for (const Relation& r : kRelations) {
      mStatement(
          [&] { moDBU->gCreateForeignKey("Person_v4", kTable, "Ps_Id", r.sColumn, r.lKind); });
    }

    bool bDrop = true;
    mStatement([&] { bDrop = moDBU->gbFieldExists("PortalConversation", "idConversation"); });
    if (bDrop) mStatement([&] { moDBU->gDropTable("PortalConversation"); });
  } catch (...) {
    mRaiseCurrent("mCreateTablePortalMsgStatusB21");
  }
}

}  // namespace dbu
