#include "mytypes.h"

namespace kv::core {

std::vector<std::unique_ptr<TAnketa>> AnketaBuffer;
TPreference Preference;
QString CurrentNodeName = kNodeNotSetName;
std::uint8_t NonDataFields = ndPhoto | ndIpn | ndPersDoc;

void TAnketa::CutToWidths() {
    Request_id.truncate(12);
    Oper.truncate(1);
    Pib.truncate(80);
    Sex.truncate(1);
    Dp_class.truncate(2);
    Pers_doc_type.truncate(1);
    Pers_doc_seria.truncate(10);
    Pers_doc_num.truncate(10);
    Ipn.truncate(10);
    Payment.truncate(1);
    History.truncate(1);
    HostelNumber.truncate(50);
}

const QStringList& PackFiles() {
    static const QStringList files = {
        QStringLiteral("pAgent.db"),  QStringLiteral("pAgent.mb"),   QStringLiteral("pAgent.px"),
        QStringLiteral("pAnketa.db"), QStringLiteral("pAnketa.mb"),  QStringLiteral("pFaculty.db"),
        QStringLiteral("pNode.db"),   QStringLiteral("pNode.px"),    QStringLiteral("pPack.db"),
        QStringLiteral("pPack.px"),   QStringLiteral("pPkcont.db"),  QStringLiteral("pRequest.db"),
        QStringLiteral("pSchool.db"), QStringLiteral("pSchool.px"),  QStringLiteral("pSign.db"),
        QStringLiteral("pSign.px"),   QStringLiteral("Pack.ini")};
    return files;
}

const QStringList& DictTables() {
    static const QStringList tables = {QStringLiteral("Speciality.DB"), QStringLiteral("RSchool.DB"),
                                       QStringLiteral("District.DB"),   QStringLiteral("Spec_Dir.DB"),
                                       QStringLiteral("Osv_Dir.DB"),    QStringLiteral("Okr.DB"),
                                       QStringLiteral("NZTyp.DB"),      QStringLiteral("Ministry.DB")};
    return tables;
}

const QStringList& DictMasks() {
    static const QStringList masks = {QStringLiteral("Speciality.*"), QStringLiteral("RSchool.*"),
                                      QStringLiteral("District.*"),   QStringLiteral("Spec_Dir.*"),
                                      QStringLiteral("Osv_Dir.*"),    QStringLiteral("Okr.*"),
                                      QStringLiteral("NZTyp.*"),      QStringLiteral("Ministry.*")};
    return masks;
}

} // namespace kv::core
