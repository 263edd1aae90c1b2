#include "dmudata_fixture.h"

#include "core/checkfields.h"

namespace {

using kv::core::CheckRequestFields;

class CheckFields : public DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        kv::core::dmData = &dm;
    }
    void TearDown() override { kv::core::dmData = nullptr; }
    QSqlRecord request(int okr, const kv::db::FieldValues& extra = {}) {
        kv::db::FieldValues v = {{"Request_id", "R1"}, {"Update_id", 0}, {"Update_time", ts("2024-01-01 00:00:00")},
                                 {"School_id", 1}, {"Oper", "0"}, {"Okr", okr}, {"Certificated", QDate(2024, 1, 1)}};
        for (const auto& e : extra) {
            bool replaced = false;
            for (auto& x : v)
                if (x.first == e.first) { x.second = e.second; replaced = true; }
            if (!replaced) v.append(e);
        }
        dm.tblRequest.remove({"Request_id"}, {"R1"});
        dm.tblRequest.insert(v);
        return *dm.tblRequest.firstInRange({"R1"});
    }
    void anketa(const QString& id, const QString& pib, const kv::db::FieldValues& extra = {}) {
        kv::db::FieldValues v = {{"Request_id", "R1"}, {"Update_id", 0}, {"Update_time", ts("2024-01-01 00:00:00")},
                                 {"Anketa_id", id}, {"Oper", "0"}, {"Pib", pib}, {"Sex", "0"},
                                 {"Birthday", QDate(2000, 1, 1)}, {"Pers_doc_type", "0"}, {"Pers_doc_seria", "AA"},
                                 {"Pers_doc_num", "1"}};
        for (const auto& e : extra) {
            bool replaced = false;
            for (auto& x : v)
                if (x.first == e.first) { x.second = e.second; replaced = true; }
            if (!replaced) v.append(e);
        }
        dm.tblAnketa.insert(v);
    }
    QString tail(const QSqlRecord& r) { return QChar(13) + QStringLiteral(" заявки ") + kv::core::CheckFieldsRequestCaption(r); }
};

TEST_F(CheckFields, TypesWithoutRuleFailWithoutLookingAtFields) {
    for (int okr : {9, 10, 15, 0, 99}) {
        const QSqlRecord r = request(okr);
        QString m;
        EXPECT_FALSE(CheckRequestFields(r, m));
        EXPECT_EQ(m, QStringLiteral("Невідомий документ") + tail(r)) << okr;
    }
}

TEST_F(CheckFields, RequestListsByType) {
    struct Case { int okr; kv::db::FieldValues extra; QString message; };
    const std::vector<Case> cases = {
        {6, {}, "Відсутні дані в полі \"Спеціальність\""},
        {6, {{"Spec_name", "S"}}, ""},
        {5, {{"Spec_name", "S"}}, "Відсутні дані в полі \"Кваліфікація\""},
        {5, {{"Spec_name", "S"}, {"Qual_Name", "Q"}}, "Відсутні дані в полі \"ІД спеціальності\""},
        {5, {{"Spec_name", "S"}, {"Qual_Name", "Q"}, {"Spec_id", "1"}}, ""},
        {11, {{"Forma", "1"}}, "Відсутні дані в полі \"Термін\""},
        {2, {{"Certificated", QVariant()}}, "Відсутні дані в полі \"Дата навчання\""},
    };
    for (const Case& c : cases) {
        const QSqlRecord r = request(c.okr, c.extra);
        QString m;
        EXPECT_EQ(CheckRequestFields(r, m), c.message.isEmpty()) << c.okr;
        if (!c.message.isEmpty()) EXPECT_EQ(m, c.message + tail(r));
    }
    QSqlRecord noColumn = request(2);
    noColumn.remove(noColumn.indexOf("School_id"));
    QString m;
    EXPECT_FALSE(CheckRequestFields(noColumn, m));
    EXPECT_TRUE(m.startsWith(QStringLiteral("Відсутнє поле \"Навчальний заклад\"")));
}

TEST_F(CheckFields, QuestionnairesFirstGapInIndexOrderAndCancelledSkipped) {
    anketa("A3", QStringLiteral("Третій"), {{"Sex", QVariant()}});
    anketa("A2", QStringLiteral("Другий"), {{"Birthday", QVariant()}, {"Sex", QVariant()}});
    anketa("A1", QStringLiteral("Перший"), {{"Oper", "2"}, {"Pib", QVariant()}});
    const QSqlRecord pupil = request(12, {{"Forma", "1"}, {"Termin", QDate(2025, 1, 1)}});
    QString m;
    EXPECT_FALSE(CheckRequestFields(pupil, m));
    EXPECT_EQ(m, QStringLiteral("Відсутні дані в полі \"Стать\"") + QChar(13) + QStringLiteral(" анкети Другий") + tail(pupil));

    dm.tblAnketa.remove({"Request_id"}, {"R1"});
    anketa("A1", QStringLiteral("Учень"));
    EXPECT_TRUE(CheckRequestFields(request(12, {{"Forma", "1"}, {"Termin", QDate(2025, 1, 1)}}), m));  // a pupil card needs no Dp_class
    const QSqlRecord student = request(11, {{"Forma", "1"}, {"Termin", QDate(2025, 1, 1)}});
    EXPECT_FALSE(CheckRequestFields(student, m));
    EXPECT_EQ(m, QStringLiteral("Відсутні дані в полі \"Відзнака\"") + QChar(13) + QStringLiteral(" анкети Учень") + tail(student));
    dm.tblAnketa.remove({"Request_id"}, {"R1"});
    EXPECT_TRUE(CheckRequestFields(student, m));  // an empty block passes
}

} // namespace
