#pragma once
// The requests fixture with a few requests and questionnaires that the filters and the search
// tell apart: document types, dates, faculties, groups with quotes and percent signs, names in
// both cases, signed, cancelled, packed and sent versions, and a package of another node with the
// number of one of ours.

#include "../requests_fixture.h"

#include "platform/db/listquery.h"

class FiltersTest : public RequestsTest {
protected:
    void SetUp() override {
        RequestsTest::SetUp();
        dm.dbKVELOR.exec("insert into Speciality (OSV_DIR_ID,FK_SP_D,SP_ID,NAME) values ('01','01','01','Механічна обробка металів')");
        dm.tblFaculty.insert({{"School_id", 7}, {"Faculty_id", "F1"}, {"Faculty_date", QDate(2020, 1, 1)}, {"Fname", "Механічний"}});
        dm.tblFaculty.insert({{"School_id", 7}, {"Faculty_id", "F2"}, {"Faculty_date", QDate(2020, 1, 1)}, {"Fname", "Економічний"}});
        request("R1", 2, QDate(2023, 6, 30), {{"Faculty_id", "F1"}, {"Group_name", "М-21 'А'"}, {"Spec_id", "010101"},
                                                {"Qual_Name", "Технік-механік"}, {"Termin", QDate(2028, 6, 30)}});
        request("R2", 5, QDate(2024, 1, 15), {{"Faculty_id", "F2"}, {"Group_name", "100% група"}, {"Qual_Name", "Оператор ЕОМ"},
                                                {"Termin", QDate(2025, 1, 1)}, {"Sign_id", "S1"}, {"Pack_out", 3}});
        request("R3", 2, QDate(2022, 5, 5), {{"Sign_id", "S2"}, {"Pack_out", 1}});
        request("R4", 2, QDate(2023, 6, 30), {{"Sign_id", "S4"}, {"Oper", "2"}});
        request("R5", 5, QDate(2021, 9, 1), {{"Sign_id", "S3"}, {"Pack_out", 2}});
        addAnketa("R1", 0, open(), "A11", "0", "0", "Іваненко\bІван\bПетрович");
        addAnketa("R1", 0, open(), "A12", "0", "0", "О'Брайен\bЄва");
        addAnketa("R2", 0, open(), "A21", "0", "0", "Петренко\bОльга");
        addAnketa("R3", 0, open(), "A31", "0", "0", "ШЕВЧЕНКО\bТарас");
        addAnketa("R5", 0, open(), "A51", "0", "0", "Шевчук\bІрина");
        addPack(1, ts("2024-02-01 10:00:00"));
        addPkcont(1, "R3", 0, open());
        addPack(2, QVariant());
        addPkcont(2, "R5", 0, open());
        dm.tblPack.insert({{"Node_out", "OTHERNODE001"}, {"Pack_num", 2}, {"Sent", ts("2024-03-01 10:00:00")}});
        dm.tblPackContent.insert({{"Node_id", "OTHERNODE001"}, {"Pack_num", 2}, {"Request_id", "R5"}, {"Update_id", 0},
                                  {"Update_time", open()}});
    }

    void request(const QString& id, int okr, const QDate& certificated, const QList<std::pair<QString, QVariant>>& more) {
        QList<std::pair<QString, QVariant>> row = {{"Request_id", id}, {"Update_id", 0}, {"Update_time", open()},
                                                   {"School_id", 7}, {"Okr", okr}, {"Certificated", certificated},
                                                   {"History", "0"}};
        bool oper = false;
        for (const auto& kv : more) oper = oper || kv.first == "Oper";
        if (!oper) row.append(std::pair<QString, QVariant>("Oper", "0"));
        row.append(more);
        dm.tblRequest.insert(row);
    }

    // The request ids a request list shows, in id order.
    static QStringList ids(const kv::db::ListQuery& q, const char* column) {
        QStringList out;
        for (int i = 0; i < q.rowCount(); ++i) out << q.row(i).value(QString::fromLatin1(column)).toString();
        out.sort();
        return out;
    }
};
