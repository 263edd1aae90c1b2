/*
 * Defines the package table layouts once and derives from them what the Paradox writer needs. The
 * list is built on first use and then shared by reference; a layout is reached by enumeration
 * value or by a name. ParadoxFields translates a layout's fields into their on-disk types and
 * sizes, keeping their order, because rows are matched to fields by position.
 */
#include "exchange/ptables.h"

#include "platform/text/qt_text.h"

namespace kv::exchange {

using namespace kv::db;

namespace {

// The part of a blob kept in the record ahead of its pointer, as the 240 of PUBLIC_KEY is for a
// memo.
constexpr int kBlobLeader = 1;

// Leaving out `primary` gives a table with no index, which keyFieldCount reports as 0 and which is
// then written without a .px file.
PTableLayout layout(PTable id, const char* component, const char* mainTable, const char* name, const char* file,
                    QList<FieldDef> fields, const char* primary = nullptr) {
    TableDef def{QString::fromLatin1(name), QString::fromLatin1(file), std::move(fields), {}};
    // The list is split into names, so "node_id;sign_id" makes a key of two fields. They must be
    // the table's first fields in the same order, since PTableFile builds a row's key from its
    // leading values.
    if (primary) def.indexes << IndexDef{QStringLiteral("Primary"), parseFieldList(QString::fromLatin1(primary)), true};
    return {id, QString::fromLatin1(component), QString::fromLatin1(mainTable), std::move(def)};
}

QList<PTableLayout> makeLayouts() {
    // The entries must stand in the order of PTable, because PTableOf uses the enumeration value
    // as an index. Within an entry the field order is just as binding: the record copies place
    // values by position, so the twelfth value of an agent row has to meet PUBLIC_KEY. Alpha
    // widths also decide where a longer text is cut during a copy.
    return {
        layout(PTable::Node, "tblPackNode", "Node", "pNode", "pNode.db",
               {alpha("Node_Id", 12), alpha("Sign_id", 12), alpha("ParentNode", 12), alpha("Node_Name", 200),
                alpha("Node_Email", 100), alpha("Node_Phones", 100), alpha("Node_Adress", 250), alpha("Node_webpage", 100),
                alpha("Region_id", 2), alpha("District_id", 8), alpha("Ministry_id", 2), alpha("Node_admin", 12),
                alpha("Node_status", 1)},
               "node_id;sign_id"),
        layout(PTable::Agent, "tblPackAgent", "AGENT", "pAgent", "pAgent.db",
               {alpha("AGENT_ID", 12), alpha("SIGN_ID", 12), alpha("NODE_ID", 12), alpha("PERS_DOC_TYPE", 1),
                alpha("PERS_DOC_SERIA", 10), alpha("PERS_DOC_NUM", 10), timestamp("BIRTHDAY"), alpha("IPN", 10),
                alpha("SEX", 1), alpha("PIB", 80), alpha("POST", 1), memo("PUBLIC_KEY", 240), timestamp("CREATED"),
                timestamp("EXPIRED"), alpha("HISTORY", 1)},
               "Agent_id;sign_id"),
        layout(PTable::Sign, "tblPackSign", "Sign", "pSign", "pSign.db",
               {alpha("SIGN_ID", 12), alpha("AGENT_ID", 12), timestamp("SIGN_DATE"), alpha("SIGN_VALUE", 128),
                alpha("PROGRAM_VERSION", 6)},
               "Sign_id"),
        layout(PTable::Request, "tblPackRequest", "Request", "pRequest", "pRequest.db",
               {alpha("Request_id", 12), longInt("Update_id"), timestamp("Update_time"), longInt("school_id"),
                alpha("Sign_id", 12), alpha("Oper", 1), shortInt("Okr"), date("Certificated"), date("Termin"),
                date("Graduated"), alpha("Spec_id", 6), alpha("Spec_name", 200), alpha("Qual_name", 250),
                alpha("Group_name", 200), alpha("Faculty_id", 12), alpha("Forma", 1), alpha("Note", 100)}),
        layout(PTable::Anketa, "tblPackAnketa", "Anketa", "pAnketa", "pAnketa.db",
               {alpha("Request_id", 12), longInt("Update_id"), timestamp("Update_time"), alpha("Anketa_id", 12),
                alpha("Oper", 1), alpha("Pib", 80), alpha("Sex", 1), date("Birthday"), alpha("Dp_class", 2),
                alpha("Pers_doc_type", 1), alpha("Pers_doc_seria", 10), alpha("Pers_doc_num", 10), alpha("Ipn", 10),
                blob("Photo"), date("Study_begin"), date("Study_end"), alpha("Payment", 1), alpha("HostelNumber", 50)}),
        layout(PTable::School, "tblPackSchool", "School", "pSchool", "pSchool.db",
               {longInt("school_id"), date("School_date"), longInt("parent_id"), alpha("Nname", 200), alpha("Zname", 200),
                alpha("Rname", 200), alpha("Local_name", 100), alpha("Rectorat", 40), alpha("Dir_post", 32),
                alpha("Dir_pib", 80), shortInt("Type"), alpha("Address", 200), alpha("Resp_pib", 80),
                alpha("Resp_phone", 12), alpha("Resp_fax", 12), alpha("Resp_email", 100), alpha("Www", 100),
                alpha("Region_id", 2), alpha("District_id", 8), alpha("Ministry_id", 2), alpha("Stamp_id", 12)},
               "School_id;School_date"),
        layout(PTable::Faculty, "tblPackFaculty", "Faculty", "pFaculty", "pFaculty.db",
               {longInt("school_id"), alpha("Faculty_id", 12), date("Faculty_date"), alpha("Fname", 200),
                alpha("Faculty_code", 12)}),
        layout(PTable::Pkcont, "tblPackPkcont", "Pkcont", "pPkcont", "pPkcont.db",
               {alpha("Node_id", 12), longInt("Pack_num"), alpha("Request_id", 12), longInt("Update_id"),
                timestamp("Update_time")}),
        layout(PTable::Pack, "tblPackPack", "Pack", "pPack", "pPack.db",
               {alpha("Node_out", 12), longInt("Pack_num"), timestamp("Sent"), alpha("Sign_in", 12), alpha("Node_in", 12),
                timestamp("Received"), alpha("Sign_out", 12)},
               "Node_out;Pack_num"),
    };
}

} // namespace

// Gives 2 for pPack, 1 for pSign and 0 for pRequest, which has no index.
int PTableLayout::keyFieldCount() const {
    const IndexDef* pk = def.primaryIndex();
    return pk ? int(pk->fields.size()) : 0;
}

const QList<PTableLayout>& PTables() {
    // Built once and never changed afterwards, so pointers and references to its entries stay
    // valid while the program runs; PTableFile keeps such a pointer.
    static const QList<PTableLayout> layouts = makeLayouts();
    return layouts;
}

// PTable::Sign has the value 2 and so takes the third entry; a new enumerator needs its layout at
// the same place in the list.
const PTableLayout& PTableOf(PTable table) { return PTables()[int(table)]; }

// "PAGENT.DB" and "tblPackAgent" both find pAgent, but "Agent" gives nullptr, because the main
// table's name is not compared.
const PTableLayout* FindPTable(const QString& name) {
    for (const auto& t : PTables())
        if (t.def.name.compare(name, Qt::CaseInsensitive) == 0 || t.def.fileName.compare(name, Qt::CaseInsensitive) == 0 ||
            t.component.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

std::vector<kv::paradox::FieldDef> ParadoxFields(const TableDef& def) {
    using PT = kv::paradox::FieldType;
    std::vector<kv::paradox::FieldDef> out;
    for (const FieldDef& f : def.fields) {
        kv::paradox::FieldDef p;
        // Names are stored in the same code page as the texts.
        p.name = kv::text::toCp1251(f.name).toStdString();
        switch (f.type) {
        // Code page 1251 takes one byte per character, so a width in characters serves as the size
        // in bytes.
        case FieldType::Alpha: p.type = PT::Alpha; p.size = f.size; break;
        case FieldType::LongInt: p.type = PT::Long; p.size = 4; break;
        case FieldType::ShortInt: p.type = PT::Short; p.size = 2; break;
        case FieldType::Date: p.type = PT::Date; p.size = 4; break;
        case FieldType::Timestamp: p.type = PT::Timestamp; p.size = 8; break;
        // For a memo the size covers both the text kept in the record and the pointer that follows
        // it: 240 plus kBlobPointerSize for PUBLIC_KEY.
        case FieldType::Memo: p.type = PT::Memo; p.size = f.size + kv::paradox::kBlobPointerSize; break;
        case FieldType::Blob: p.type = PT::Blob; p.size = kBlobLeader + kv::paradox::kBlobPointerSize; break;
        }
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace kv::exchange
