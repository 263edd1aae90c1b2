/*
 * Pins down the small helpers shared by the program: code-to-text tables, Ukrainian plural forms,
 * name and series clean-up, hex conversion, dictionary lookups, record widths and the loading of
 * clipboard bitmaps. Most tests are tables of inputs with exact expected texts. The dictionary
 * test installs an in-memory lookup through a process-wide setter and removes it at the end. The
 * bitmap tests build raw blocks byte by byte with le, dibOf, rows and rleRows, then load them
 * whole, cut short or with contents that must be refused.
 */
#include "core/mytypes.h"
#include "core/util.h"

#include "platform/system/error.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <map>

using namespace kv::core;

namespace {
// Held as a QString so that a literal followed by + SEP joins text.
const QString SEP(PibSeparator);
}

TEST(Util, CodeToText) {
    struct Case { QString got, want; };
    // The functions run while the table is built, so one that throws ends the test before any
    // comparison. Points to keep: a code is judged by its first character ("1x" counts as "1"),
    // unknown or empty codes give empty text, and class "1" means a gold medal for type 2 but
    // honours for types 5 and 7. For class "0" DpClassName returns a phrase where DpClassText
    // returns nothing.
    const Case cases[] = {
        {SexShortName("0"), "чол."}, {SexShortName("1x"), "жін."}, {SexShortName("2"), ""}, {SexShortName(""), ""},
        {PersDocTypeName("0"), "Свід. про народж."}, {PersDocTypeName("2"), "Військ. квиток"}, {PersDocTypeName("3"), ""},
        {PersDocTypeAbbr("1"), "П"}, {PaymentText("0"), ""}, {PaymentText("1"), "контр."},
        {DpClassName("2", "1"), "Золота медаль"}, {DpClassName("5", "1"), "З відзнакою"},
        {DpClassName("2", "0"), "Без відзнаки"}, {DpClassName("", "1"), ""}, {DpClassName("2", ""), ""},
        {DpClassText("2", "0"), ""}, {DpClassText("2", "2"), "Срібна медаль"},
        {DpClassAbbr("2", "1"), "ЗМ"}, {DpClassAbbr("7", "1"), "ЗВ"}, {DpClassAbbr("2", "2"), "СМ"},
        {DpClassAbbr("11", "4"), "Пільга"}, {DpClassAbbr("12", "4"), "Пільга"}, {DpClassAbbr("2", "4"), ""},
        {FormaText("1", false), "заочна"}, {FormaText("0", true), "форма навч: денна"}, {FormaText("5", true), ""},
        {PersDocText("1", "KB", "123456"), "Паспорт KB №123456"}, {PersDocText("0", "", "77"), "Свід. про нар. №77"},
        {PersDocText("2", "AB", ""), "Військ. квит. AB"}, {PersDocText("9", "", ""), ""},
        {OperCaptionNo(0, 0), "Створ."}, {OperCaptionNo(1, 3), "№3"}, {OperCaptionNo(1, 0), ""},
        {OperCaptionNo(2, 1), "Скас."}, {OperCaptionNo(3, 1), ""},
        {OperCaption(0, 1, 2), "Дод."}, {OperCaption(0, 0, 0), "Створ."}, {OperCaption(1, 1, 1), "Змін."},
        {OperCaption(1, 1, 0), ""}, {OperCaption(2, 0, 0), "Скасов."},
        {OperAbbr(0, 1), "Дод"}, {OperAbbr(0, 0), ""}, {OperAbbr(1, 2), "Зм"}, {OperAbbr(2, 0), "Ск"},
        {OperNoun(0), "додавання"}, {OperNoun(1), "зміну"}, {OperNoun(2), "скасування"}, {OperNoun(-1), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The last two digits decide, with the sign ignored. 21 ends in 1 and takes the first ending; 111
// also ends in 1, but its last two digits, 11, lie in 11 to 14 and force the third. 104 ends in 4
// and takes the second, and -11 acts like 11.
TEST(Util, PluralForms) {
    auto form = [](int n) { return PluralForm(n, "x", "1", "2", "5"); };
    for (int n : {0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 25, 26, 27, 28, 29, 30, 111, 112, 113, 114, -11})
        EXPECT_EQ(form(n), "x5") << n;
    for (int n : {1, 21, 101, -1}) EXPECT_EQ(form(n), "x1") << n;
    for (int n : {2, 3, 4, 22, 104, -3}) EXPECT_EQ(form(n), "x2") << n;
}

TEST(Util, DocumentCountPhrases) {
    EXPECT_EQ(DocCountText(15, 3), QStringLiteral("Продовженна студентських та учнівських квитків"));
    EXPECT_EQ(DocCountText(15, 1), QStringLiteral("Продовження студентських та учнівських квитків"));
    EXPECT_EQ(DocCountText(15, 5), QStringLiteral("Продовженнь студентських та учнівських квитків"));
    // QString compares character codes, and these texts mix the Latin "i" with the look-alike
    // Cyrillic letter. Copy them when editing, since retyping can break a match that looks right.
    EXPECT_EQ(DocCountText(1, 1), QStringLiteral("свідоцтво про здобуття базової середньої освiти"));
    EXPECT_EQ(DocCountText(1, 7), QStringLiteral("свідоцтв про здобуття базової середньої освiти"));
    // 22 takes the form for two to four, while 11 further down takes the form for many.
    EXPECT_EQ(DocCountText(2, 22), QStringLiteral("атестати про здобуття повної середньої освiти"));
    EXPECT_EQ(DocCountText(6, 11), QStringLiteral("дипломів бакалавра"));
    // Types 11 and 12 keep the forms their table builds.
    EXPECT_EQ(DocCountText(11, 1), QStringLiteral("студентській квиток"));
    EXPECT_EQ(DocCountText(11, 3), QStringLiteral("студентські квитки"));
    EXPECT_EQ(DocCountText(12, 5), QStringLiteral("учнівськіх квитків"));
    EXPECT_EQ(DocCountText(16, 5), QString());
    // The fixed tails keep their Latin "i".
    EXPECT_TRUE(DocCountText(8, 1).contains(QStringLiteral("магiстра")));
    EXPECT_EQ(DocKindPlural(13), QStringLiteral("свідоцтв"));
    EXPECT_EQ(DocKindPlural(2), QStringLiteral("атестатів"));
    EXPECT_EQ(DocKindPlural(7), QStringLiteral("дипломів"));
    EXPECT_EQ(DocKindPlural(12), QStringLiteral("учнівських квитків"));
    // Type 15 has count phrases in DocCountText but no bare plural here, so the two functions do
    // not cover the same types.
    EXPECT_EQ(DocKindPlural(15), QString());
}

TEST(Util, PersonNamesAndSeries) {
    // A double space yields a single separator and leaves the space between the later words alone;
    // with single spaces both gaps become separators.
    EXPECT_EQ(TextToPib("Шевченко  Тарас Григорович"), "Шевченко" + SEP + "Тарас Григорович");
    EXPECT_EQ(TextToPib("Шевченко Тарас Григорович"), "Шевченко" + SEP + "Тарас" + SEP + "Григорович");
    EXPECT_EQ(PibToText("Шевченко" + SEP + "Тарас" + SEP + "Григорович"), "Шевченко Тарас Григорович");
    EXPECT_EQ(NormalizeSeria("ас"), "AC");             // Cyrillic а, с to the Latin capitals
    EXPECT_EQ(NormalizeSeria("ґ"), "ґ");               // not in the table
    EXPECT_EQ(NormalizeSeria("б"), "Б");
    // Letters are raised to capitals, while digits, the hyphen and the space pass through.
    EXPECT_EQ(NormalizeSeria("kb-12 ВМ"), "KB-12 BM");
    EXPECT_EQ(NormalizeSeria("ъыэёЖ"), "ъыэёЖ");
    EXPECT_EQ(NormalizeSeria("їйя"), "ЇЙЯ");
}

TEST(Util, StringsPathsAndCaptions) {
    // The name is the first four characters plus the number padded with "_" to four places. A
    // longer number is kept whole, so 12345 makes the name one character longer rather than losing
    // a digit.
    EXPECT_EQ(MakePackFileName("AB12xyzw", 7), "AB12___7.rkv");
    EXPECT_EQ(MakePackFileName("AB12xyzw", 12345), "AB1212345.rkv");
    // One pass turns "---" into "--", which matches again, so replacing repeats until no match is
    // left.
    EXPECT_EQ(ReplaceAll("a--b---c", "--", "-"), "a-b-c");
    // The replacement "ba" contains the searched "a", so repeating would never end; such a pair is
    // rejected with an exception.
    EXPECT_THROW(ReplaceAll("aa", "a", "ba"), std::invalid_argument);
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(PadLeftChar("7", '_', 4), "___7");
    EXPECT_EQ(PadLeftChar("12345", '_', 4), "12345");
    QString rest = "a;b;c";
    // The token and its separator are both removed from the variable passed in. Without a
    // separator the whole text is returned and the variable is left empty.
    EXPECT_EQ(CutToken(rest, ';'), "a");
    EXPECT_EQ(rest, "b;c");
    rest = "tail";
    EXPECT_EQ(CutToken(rest, ';'), "tail");
    EXPECT_EQ(rest, "");
    EXPECT_EQ(ExtractDirName("C:\\dir\\file.db"), "C:\\dir");
    EXPECT_EQ(ExtractDirName("/home/x/file.db"), "/home/x");
    // With no slash of either kind the input comes back unchanged, not as an empty folder.
    EXPECT_EQ(ExtractDirName("file.db"), "file.db");
    EXPECT_EQ(StripFileExt("pack.tar.001"), "pack.tar");
    EXPECT_EQ(StripFileExt("noext"), "noext");
    EXPECT_EQ(StringsItem(-1, {"a"}), "");
    EXPECT_EQ(StringsItem(0, {"a"}), "a");
    EXPECT_EQ(StringsItem(5, {"a"}), "");
    // Lower-cased, with the space turned into "%" and one "%" added at each end. The "%" typed by
    // the user stays, hence two at the end, and the quote is not doubled.
    EXPECT_EQ(MakeLikeMask("Іван ПЕТ'рович%"), "%іван%пет'рович%%");

    // An old mark is taken off before the new one is put on, and the second flag wins: with both
    // set the result is "?", not "*".
    EXPECT_EQ(MarkCaption(true, true, "* Особа"), "? Особа");
    EXPECT_EQ(MarkCaption(false, false, "? Особа"), "Особа");
    EXPECT_EQ(MarkCaption(true, false, "Особа"), "* Особа");
    EXPECT_EQ(MarkCaption(false, true, "Особа"), "? Особа");
    EXPECT_EQ(MarkCaption(false, false, "*" + QString(300, 'x')).size(), 255);

    EXPECT_EQ(SchoolCountCaption(3, 10), "Навчальний заклад 3 з 10");
    // The school caption adds the brackets itself, whereas the request caption appends its extra
    // text exactly as given, leading space included.
    EXPECT_EQ(SchoolCountCaption(3, 10, QString("район")), "Навчальний заклад 3 з 10 (район)");
    EXPECT_EQ(RequestCountCaption(false, 1, 2), "");
    EXPECT_EQ(RequestCountCaption(true, 1, 2, QString(" (підписані)")), "Заявка 1 з 2 (підписані)");
    EXPECT_EQ(AnketaCountCaption(4, 5), "Анкета 4 з 5");
}

TEST(Util, Hex) {
    // The bytes come out in reverse order: the last pair, A0, becomes the first byte.
    const auto buf = HexStrToBuf("0102A0");
    ASSERT_TRUE(buf.has_value());
    EXPECT_EQ(*buf, QByteArray("\xA0\x02\x01"));
    EXPECT_EQ(*HexStrToBuf("0102a0"), QByteArray("\xA0\x02\x01"));
    // Empty input is valid and gives an empty buffer, unlike an odd length or a non-hex letter,
    // which give no value.
    EXPECT_EQ(HexStrToBuf("")->size(), 0);
    EXPECT_FALSE(HexStrToBuf("102A0").has_value());
    EXPECT_FALSE(HexStrToBuf("01G2").has_value());
    EXPECT_EQ(StrToHexStr(QByteArray("\x01\xAB", 2), 2), "01AB");
    EXPECT_EQ(StrToHexStr(QByteArray("\x01", 1), 4), "0001");
    // The second argument is the number of digits per byte. "01ab4" splits into 01, ab and a lone
    // 4, and the incomplete group is dropped.
    EXPECT_EQ(HexStrToStr("01ab4", 2), QByteArray("\x01\xAB", 2));
    // This function reports a bad digit by throwing, where HexStrToBuf returns no value.
    EXPECT_THROW(HexStrToStr("0Z", 2), kv::KvError);
    EXPECT_EQ(HexStrToStr(StrToHexStr("Пароль 1", 2), 2), QByteArray("Пароль 1"));
}

namespace {
// A stand-in for the dictionary tables: rows kept in primary-key order.
class FakeDict : public DictLookup {
public:
    std::map<QString, std::vector<std::map<QString, QVariant>>> tables;
    // Returns the first matching row in stored order. No matching row gives nullopt, while a row
    // without the wanted column gives a null QVariant, so callers can tell the two apart. An
    // unknown table counts as empty.
    std::optional<QVariant> firstValue(const QString& table, const QStringList& keys, const QVariantList& values,
                                       const QString& column) override {
        for (const auto& row : tables[table]) {
            bool match = true;
            // Values are compared as text, so the number 2 matches "2". at() throws if a row lacks
            // a key column, so test rows have to hold every column the lookup uses.
            for (int i = 0; i < keys.size(); ++i)
                if (row.at(keys[i]).toString() != values[i].toString()) match = false;
            if (match) return row.count(column) ? row.at(column) : QVariant();
        }
        return std::nullopt;
    }
};
} // namespace

TEST(Util, DictionaryLookups) {
    FakeDict dict;
    // Table and column names are map keys here and are compared with case, so they must be spelled
    // just as the functions being tested request them.
    dict.tables["Okr"] = {{{"Okr_id", 2}, {"Okr_name", "Атестат"}, {"Short_name", "Ат"}}};
    dict.tables["NZTyp"] = {{{"NZtyp_id", 3}, {"NZTyp_name", "Ліцей"}}};
    dict.tables["Faculty"] = {
        {{"School_id", 10}, {"Faculty_id", "F1"}, {"Faculty_date", "2001-01-01"}, {"Fname", "Історичний"}},
        {{"School_id", 10}, {"Faculty_id", "F1"}, {"Faculty_date", "2005-01-01"}, {"Fname", "Новий"}}};
    dict.tables["Speciality"] = {{{"OSV_DIR_ID", "01"}, {"FK_SP_D", "02"}, {"SP_ID", "03"}, {"NAME", "Право"}}};
    // The lookup functions reach dict through this pointer, and dict is a local, so it has to be
    // taken out again before the test returns. The checks in between use EXPECT, which lets the
    // test reach that line after a mismatch.
    SetDictLookup(&dict);
    EXPECT_EQ(OkrName("2"), "Атестат");
    EXPECT_EQ(OkrShortName("2"), "Ат");
    EXPECT_EQ(OkrName("9"), "");
    EXPECT_EQ(OkrName(""), "");
    EXPECT_THROW(OkrName("x"), kv::KvError);
    EXPECT_EQ(NZTypName("3"), "Ліцей");
    EXPECT_EQ(GetFacultyName("10", "F1"), "Історичний");  // the earliest row, though renamed later
    EXPECT_EQ(GetFacultyName("10", "F2"), "???");
    EXPECT_EQ(GetFacultyName("10", ""), "");
    // The code is split into pairs, 01, 02 and 03, which must match the three key columns
    // together.
    EXPECT_EQ(SpecialityName("010203"), "Право");
    EXPECT_EQ(SpecialityName("010204"), "");
    // A name written in the request wins over the dictionary; the code is looked up when that name
    // is null.
    EXPECT_EQ(RequestSpecName(QVariant(QString("Своя")), QVariant(QString("010203"))), "Своя");
    EXPECT_EQ(RequestSpecName(QVariant(), QVariant(QString("010203"))), "Право");
    EXPECT_EQ(RequestSpecName(QVariant(), QVariant()), "");
    SetDictLookup(nullptr);
}

TEST(Util, QuestionnaireRecord) {
    TAnketa a;
    a.Pib = QString(100, 'x');
    a.HostelNumber = QString(60, 'h');
    a.Pers_doc_seria = "12345678901";
    // Cuts the fields in place: 100 characters to 80, 60 to 50 and 11 to 10.
    a.CutToWidths();
    EXPECT_EQ(a.Pib.size(), 80);
    EXPECT_EQ(a.HostelNumber.size(), 50);
    EXPECT_EQ(a.Pers_doc_seria.size(), 10);
    EXPECT_EQ(PackFiles().size(), 17);
    EXPECT_EQ(PackFiles().back(), "Pack.ini");
    EXPECT_EQ(DictTables().size(), 8);
    EXPECT_EQ(DictMasks()[5], "Okr.*");
    EXPECT_EQ(OpenUpdateTime(), QDateTime(QDate(9999, 12, 31), QTime(0, 0)));
    EXPECT_EQ(NonDataFields, 7);
    // This is a changeable-looking global checked at its starting value, so a test added before
    // this one should not set it.
    EXPECT_EQ(CurrentNodeName, "? Даний вузол - ще не заданий");
}

TEST(Util, ClipboardBitmaps) {
    QImage src(3, 2, QImage::Format_RGB32);
    src.fill(Qt::red);
    // A single blue pixel in the top left corner shows up both rows loaded upside down and red and
    // blue exchanged.
    src.setPixel(0, 0, qRgb(0, 0, 255));
    QByteArray bmp;
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(src.save(&buf, "BMP"));
    // The BMP file header is 14 bytes long; what follows starts with the info header, as in a
    // clipboard block.
    const QByteArray dib = bmp.mid(14);  // the clipboard holds the bitmap without its file header
    QImage out;
    // The return value reports failure: false means the image was loaded.
    EXPECT_FALSE(LoadDIBToGraphic(out, dib));
    EXPECT_EQ(out.size(), QSize(3, 2));
    EXPECT_EQ(out.pixel(0, 0), qRgb(0, 0, 255));
    // Damaged blocks report failure instead of being read past their end.
    QImage untouched;
    EXPECT_TRUE(LoadDIBToGraphic(untouched, QByteArray()));
    // 20 bytes end inside the 40-byte header. 50 bytes keep the header but leave 10 of the 24
    // pixel bytes.
    EXPECT_TRUE(LoadDIBToGraphic(untouched, dib.left(20)));
    EXPECT_TRUE(LoadDIBToGraphic(untouched, dib.left(50)));
    QByteArray badHeader = dib;
    // The first byte is the low byte of the header size, so the block now claims a 99-byte header.
    badHeader[0] = char(99);
    EXPECT_TRUE(LoadDIBToGraphic(untouched, badHeader));
    // A failed load must leave the caller's image as it was.
    EXPECT_TRUE(untouched.isNull());
}

namespace {

// Appends the lowest byte first, as bitmap headers need: 40 in four bytes becomes 28 00 00 00. A
// negative height passed as quint32 keeps its two's complement bytes, so -20 becomes EC FF FF FF.
void le(QByteArray& b, quint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) b += char((v >> (8 * i)) & 0xFF);
}

// A clipboard bitmap with the given info header form (12 or 40 bytes or a later size), a grey
// palette where the depth has one, and the pixel bytes as given.
QByteArray dibOf(int headerSize, int width, int height, int bits, int compression, const QByteArray& pixels) {
    QByteArray b;
    le(b, quint32(headerSize), 4);
    // The 12-byte form has two-byte sizes and no compression field, so the compression argument
    // has no effect on it.
    if (headerSize == 12) {
        le(b, quint32(width), 2);
        le(b, quint32(height), 2);
        le(b, 1, 2);
        le(b, quint32(bits), 2);
    } else {
        le(b, quint32(width), 4);
        le(b, quint32(height), 4);
        le(b, 1, 2);
        le(b, quint32(bits), 2);
        le(b, quint32(compression), 4);
        le(b, quint32(pixels.size()), 4);
        le(b, 2835, 4);
        le(b, 2835, 4);
        // The first of these two zeros is the number of colours used, where 0 stands for the full
        // palette of the given depth.
        le(b, 0, 4);
        le(b, 0, 4);
        b += QByteArray(headerSize - 40, '\0');
    }
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i) {
            // Spreads the entries evenly from black to white: at 4 bits entry 1 is 255 / 15 = 17
            // and entry 15 is 255.
            const char v = char(i * 255 / ((1 << bits) - 1));
            b += v;
            b += v;
            b += v;
            // Palette entries take three bytes after a 12-byte header and four after the others,
            // so 256 colours fill 768 or 1024 bytes. The cut positions in the test below rely on
            // this.
            if (headerSize != 12) b += '\0';
        }
    return b + pixels;
}

QByteArray rows(int width, int height, int bits) {
    // Rows are padded to whole groups of 32 bits. For 31 pixels at 4 bits: (124 + 31) / 32 = 4,
    // times 4 gives 16 bytes.
    const int rowBytes = (width * bits + 31) / 32 * 4;
    QByteArray px(rowBytes * height, '\0');
    for (int i = 0; i < px.size(); ++i) px[i] = char(i * 7);
    return px;
}

// Run-length rows of one value each, with the end-of-bitmap mark when `end`.
QByteArray rleRows(int width, int height, bool end) {
    QByteArray px;
    for (int y = 0; y < height; ++y) {
        // Each row takes four bytes: the run length, the value, and the two zeros that end a line.
        // The length is one byte, so width may not exceed 255.
        px += char(width);
        px += char(y * 3);
        // The explicit length is needed because a literal starting with a zero byte would
        // otherwise count as empty.
        px += QByteArray("\x00\x00", 2);
    }
    if (end) px += QByteArray("\x00\x01", 2);
    return px;
}

} // namespace

TEST(Util, ClipboardBitmapsOfEveryFormAreCheckedToTheirLastRow) {
    // cut is the number of bytes kept for the damaged copy, counted from the start of the block
    // and not from its pixels.
    struct Form { const char* what; QByteArray dib; qsizetype cut; };
    const QByteArray old24 = dibOf(12, 120, 150, 24, 0, rows(120, 150, 24));
    // Each cut falls at a different point of the pixels. 40 + 30 * 3 stops two padding bytes short
    // of the first 92-byte row, and 124 + 30 * 4 * 19 keeps exactly 19 of 20 rows. For the
    // run-length forms 40 bytes are ten rows, 76 are nineteen, and 41 break off inside the
    // eleventh. A check of the header or the first row alone would miss several of these.
    const Form forms[] = {
        {"12-byte header, 24 bits", old24, 13},
        {"12-byte header, 24 bits, last row short", old24, old24.size() - 1},
        {"12-byte header, 8 bits", dibOf(12, 30, 20, 8, 0, rows(30, 20, 8)), 12 + 3 * 256 + 10},
        {"40-byte header, 24 bits", dibOf(40, 30, 20, 24, 0, rows(30, 20, 24)), 40 + 30 * 3},
        {"40-byte header, 4 bits", dibOf(40, 31, 20, 4, 0, rows(31, 20, 4)), 40 + 64 + 30},
        {"124-byte header, 32 bits", dibOf(124, 30, 20, 32, 0, rows(30, 20, 32)), 124 + 30 * 4 * 19},
        {"RLE8, end mark", dibOf(40, 30, 20, 8, 1, rleRows(30, 20, true)), 40 + 1024 + 40},
        {"RLE8, rows only", dibOf(40, 30, 20, 8, 1, rleRows(30, 20, false)), 40 + 1024 + 76},
        {"RLE4", dibOf(40, 30, 20, 4, 2, rleRows(30, 20, true)), 40 + 64 + 41},
    };
    for (const Form& f : forms) {
        QImage whole;
        // The whole block has to load first; otherwise the failure of its cut copy would prove
        // nothing about the cut.
        EXPECT_FALSE(LoadDIBToGraphic(whole, f.dib)) << f.what;
        EXPECT_FALSE(whole.isNull()) << f.what;
        QImage cut;
        EXPECT_TRUE(LoadDIBToGraphic(cut, f.dib.left(f.cut))) << f.what;
        EXPECT_TRUE(cut.isNull()) << f.what;
    }
    EXPECT_EQ([&] { QImage i; LoadDIBToGraphic(i, old24); return i.size(); }(), QSize(120, 150));

    // Forms whose pixels cannot be checked are refused whole.
    const std::pair<const char*, QByteArray> refused[] = {
        {"embedded JPEG", dibOf(40, 30, 20, 24, 4, QByteArray(500, 'j'))},
        {"embedded PNG", dibOf(40, 30, 20, 24, 5, QByteArray(500, 'p'))},
        {"RLE8 written top-down", dibOf(40, 30, -20, 8, 1, rleRows(30, 20, true))},
        {"RLE8 literal run past the end", dibOf(40, 30, 20, 8, 1, QByteArray("\x00\x20\x01\x02", 4))},
        {"12-byte header, 16 bits", dibOf(12, 30, 20, 16, 0, rows(30, 20, 16))},
        {"RLE8 claiming 60000x60000", dibOf(40, 60000, 60000, 8, 1, QByteArray("\x00\x01", 2))},
    };
    // The literal run announces 0x20 = 32 values with two bytes following. The 16-bit block has
    // complete pixel data and is refused for its depth under a 12-byte header. The 60000x60000
    // block claims 3.6 billion pixels while holding just an end mark, so its size cannot be
    // believed from the header.
    for (const auto& [what, dib] : refused) {
        QImage i;
        EXPECT_TRUE(LoadDIBToGraphic(i, dib)) << what;
        EXPECT_TRUE(i.isNull()) << what;
    }
}
