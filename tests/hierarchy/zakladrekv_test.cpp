// The requisites text of an institution row.

#include "hierarchy/zakladrekv.h"

#include "core/util.h"
#include "platform/system/error.h"

#include <QSqlField>
#include <gtest/gtest.h>

#include <map>

using namespace kv::hierarchy;

namespace {

// Dictionary names: region 01, district 0100, ministry 11, type 3.
class Dict : public kv::core::DictLookup {
public:
    std::optional<QVariant> firstValue(const QString& table, const QStringList&, const QVariantList& key, const QString&) override {
        static const std::map<std::pair<QString, QString>, QString> rows = {
            {{"Region", "01"}, "Київська"}, {{"District", "0100"}, "Район"}, {{"Ministry", "11"}, "МОН"}, {{"NZTyp", "3"}, "Ліцей"}};
        const auto it = rows.find({table, key.value(0).toString()});
        if (it == rows.end()) return std::nullopt;
        return it->second;
    }
};

QSqlRecord schoolRow(const std::map<QString, QVariant>& values) {
    QSqlRecord r;
    for (const char* f : {"Local_name", "Nname", "Rname", "Zname", "Type", "Rectorat", "Dir_post", "Dir_pib", "Region_id",
                          "District_id", "Ministry_id", "Www", "Resp_pib", "Resp_phone", "Resp_fax", "Resp_email", "Address"}) {
        QSqlField field(f, QMetaType(QMetaType::QString));
        const auto it = values.find(f);
        field.setValue(it == values.end() ? QVariant() : it->second);
        r.append(field);
    }
    return r;
}

} // namespace

TEST(ZakladRekv, LinesInOrderLeavingOutWhatIsNotThere) {
    Dict dict;
    kv::core::SetDictLookup(&dict);
    struct Case {
        std::map<QString, QVariant> row;
        QStringList lines;
    };
    const Case cases[] = {
        {{}, {}},
        {{{"Local_name", "Л5"}, {"Nname", "Ліцей"}, {"Type", 3}, {"Region_id", "01"}, {"District_id", "0100"}, {"Ministry_id", "11"}},
         {"Коротка назва: Л5", "Назва у називному відмінку: Ліцей", "", "Тип закладу: Ліцей", "Регіон: Київська", "Район: Район",
          "Міністерство: МОН"}},
        // codes not in the dictionaries: type with an empty name, the others left out
        {{{"Type", 9}, {"Region_id", "77"}, {"Ministry_id", "99"}}, {"Тип закладу: "}},
        // the head's post without a name, and the contacts only under the responsible person
        {{{"Dir_post", "Директор"}, {"Resp_phone", "123"}, {"Resp_email", "a@b"}}, {"Директор: "}},
        {{{"Resp_pib", "Іванов"}, {"Resp_phone", "123"}, {"Resp_fax", "456"}, {"Resp_email", "a@b"}, {"Address", "вул. 1"}},
         {"Відповідальний: Іванов", "   (тел. - 123, факс - 456, e-mail - a@b)", "", "Адреса:", "вул. 1"}},
        {{{"Resp_pib", "Іванов"}, {"Rname", "Ліцею"}, {"Zname", "Ліцей"}, {"Www", "w"}, {"Rectorat", "МОН"}},
         {"Назва у родовому відмінку: Ліцею", "", "Назва у знахідному відмінку: Ліцей", "", "Тип керівного органу: МОН",
          "Веб-сторінка: w", "Відповідальний: Іванов"}},
    };
    for (const auto& c : cases) {
        QStringList lines{"old"};
        GetZakladRekv(schoolRow(c.row), lines);
        EXPECT_EQ(lines, c.lines);
    }
    QSqlRecord lacking = schoolRow({});
    lacking.remove(lacking.indexOf("Www"));
    QStringList lines;
    EXPECT_THROW(GetZakladRekv(lacking, lines), kv::KvError);
    kv::core::SetDictLookup(nullptr);
}
