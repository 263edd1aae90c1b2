#include "util.h"

#include "platform/system/error.h"
#include "platform/system/files.h"
#include "platform/text/qt_text.h"

#include <QBuffer>
#include <QtEndian>

#include <limits>
#include <stdexcept>

namespace kv::core {

QString ApplicationTitle;
QString AppDir, DataDir, ImportDir, ImportWorkDir, ExportDir, ExportWorkDir, ResCopyDir, ResCopyFile, TempDir;
kv::sys::IniFile* IniFile = nullptr;
QString CurrentNodeId, NodeAdmin, RegionId;
bool RandomInitialized = false;
bool CheckAgentKeyLength = true;

void SetFolderGlobals(const QString& appDir) {
    AppDir = appDir;
    DataDir = kv::sys::joinPath(AppDir, QStringLiteral("DATA"));
    ImportDir = kv::sys::joinPath(AppDir, QStringLiteral("IMPORT"));
    ImportWorkDir = kv::sys::joinPath(ImportDir, QStringLiteral("WORK"));
    ExportDir = kv::sys::joinPath(AppDir, QStringLiteral("EXPORT"));
    ExportWorkDir = kv::sys::joinPath(ExportDir, QStringLiteral("WORK"));
    ResCopyDir = kv::sys::joinPath(AppDir, QStringLiteral("RESCOPY"));
    ResCopyFile = kv::sys::joinPath(ResCopyDir, QStringLiteral("rescopy.zip"));
    TempDir = kv::sys::runTempDir();
}

const QDateTime& OpenUpdateTime() {
    static const QDateTime t(QDate(9999, 12, 31), QTime(0, 0));
    return t;
}

// ---------------------------------------------------------------- code-to-text

namespace {
QChar first(const QString& code) { return code.isEmpty() ? QChar() : code.at(0); }

QString pick(const QString& code, std::initializer_list<const char*> texts) {
    const QChar c = first(code);
    const int i = c.unicode() - '0';
    if (c.isNull() || i < 0 || i >= int(texts.size())) return {};
    const char* t = texts.begin()[i];
    return t ? QString::fromUtf8(t) : QString();
}
} // namespace

QString SexShortName(const QString& sex) { return pick(sex, {"чол.", "жін."}); }
QString PersDocTypeName(const QString& code) { return pick(code, {"Свід. про народж.", "Паспорт", "Військ. квиток"}); }
QString PersDocTypeAbbr(const QString& code) { return pick(code, {"СН", "П", "ВК"}); }
QString PaymentText(const QString& code) { return pick(code, {nullptr, "контр."}); }

QString DpClassName(const QString& okr, const QString& code) {
    if (okr.isEmpty() || code.isEmpty()) return {};
    switch (first(code).unicode()) {
    case '0': return QStringLiteral("Без відзнаки");
    case '1': return okr == QLatin1String("2") ? QStringLiteral("Золота медаль") : QStringLiteral("З відзнакою");
    case '2': return QStringLiteral("Срібна медаль");
    default: return {};
    }
}

QString DpClassText(const QString& okr, const QString& code) {
    if (first(code) == '0') return {};
    return DpClassName(okr, code);
}

QString DpClassAbbr(const QString& okr, const QString& code) {
    if (okr.isEmpty() || code.isEmpty()) return {};
    switch (first(code).unicode()) {
    case '1': return okr == QLatin1String("2") ? QStringLiteral("ЗМ") : QStringLiteral("ЗВ");
    case '2': return QStringLiteral("СМ");
    case '4':
        return okr == QLatin1String("11") || okr == QLatin1String("12") ? QStringLiteral("Пільга") : QString();
    default: return {};
    }
}

QString FormaText(const QString& code, bool withPrefix) {
    const QString t = pick(code, {"денна", "заочна", "вечірня"});
    if (withPrefix && !t.isEmpty()) return QStringLiteral("форма навч: ") + t;
    return t;
}

QString PersDocText(const QString& code, const QString& seria, const QString& number) {
    QString out = pick(code, {"Свід. про нар.", "Паспорт", "Військ. квит."});
    if (!seria.isEmpty()) out += ' ' + seria;
    if (!number.isEmpty()) out += QStringLiteral(" №") + number;
    return out;
}

QString OperCaptionNo(int oper, int updateId) {
    switch (oper) {
    case 0: return QStringLiteral("Створ.");
    case 1: return updateId >= 1 ? QStringLiteral("№") + QString::number(updateId) : QString();
    case 2: return QStringLiteral("Скас.");
    default: return {};
    }
}

QString OperCaption(int anketaOper, int requestOper, int updateId) {
    switch (anketaOper) {
    case 0: return requestOper != 0 ? QStringLiteral("Дод.") : QStringLiteral("Створ.");
    case 1: return updateId >= 1 ? QStringLiteral("Змін.") : QString();
    case 2: return QStringLiteral("Скасов.");
    default: return {};
    }
}

QString OperAbbr(int oper, int updateId) {
    switch (oper) {
    case 0: return updateId >= 1 ? QStringLiteral("Дод") : QString();
    case 1: return updateId >= 1 ? QStringLiteral("Зм") : QString();
    case 2: return QStringLiteral("Ск");
    default: return {};
    }
}

QString OperNoun(int oper) {
    switch (oper) {
    case 0: return QStringLiteral("додавання");
    case 1: return QStringLiteral("зміну");
    case 2: return QStringLiteral("скасування");
    default: return {};
    }
}

// ---------------------------------------------------------------- look-ups

namespace {
DictLookup* g_lookup = nullptr;

int toIntOrThrow(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok) throw KvError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

QString lookupText(const QString& table, const QStringList& keys, const QVariantList& values, const QString& column,
                   const QString& missing = {}) {
    if (!g_lookup) return missing;
    const auto v = g_lookup->firstValue(table, keys, values, column);
    if (!v) return missing;
    return v->isNull() ? QString() : v->toString();
}
} // namespace

void SetDictLookup(DictLookup* lookup) { g_lookup = lookup; }
DictLookup* GetDictLookup() { return g_lookup; }

QString OkrName(const QString& okr) {
    if (okr.isEmpty()) return {};
    return lookupText(QStringLiteral("Okr"), {QStringLiteral("Okr_id")}, {toIntOrThrow(okr)}, QStringLiteral("Okr_name"));
}

QString OkrShortName(const QString& okr) {
    if (okr.isEmpty()) return {};
    return lookupText(QStringLiteral("Okr"), {QStringLiteral("Okr_id")}, {toIntOrThrow(okr)}, QStringLiteral("Short_name"));
}

QString NZTypName(const QString& nztyp) {
    if (nztyp.isEmpty()) return {};
    return lookupText(QStringLiteral("NZTyp"), {QStringLiteral("NZtyp_id")}, {toIntOrThrow(nztyp)},
                      QStringLiteral("NZTyp_name"));
}

QString GetFacultyName(const QString& schoolId, const QString& facultyId) {
    if (facultyId.isEmpty()) return {};
    return lookupText(QStringLiteral("Faculty"), {QStringLiteral("School_id"), QStringLiteral("Faculty_id")},
                      {toIntOrThrow(schoolId), facultyId}, QStringLiteral("Fname"), QStringLiteral("???"));
}

QString SpecialityName(const QString& specCode) {
    if (specCode.isEmpty()) return {};
    return lookupText(QStringLiteral("Speciality"),
                      {QStringLiteral("OSV_DIR_ID"), QStringLiteral("FK_SP_D"), QStringLiteral("SP_ID")},
                      {specCode.mid(0, 2), specCode.mid(2, 2), specCode.mid(4, 2)}, QStringLiteral("NAME"));
}

QString RequestSpecName(const QVariant& specName, const QVariant& specId) {
    if (!specName.isNull() && specName.isValid()) return specName.toString();
    if (!specId.isNull() && specId.isValid()) return SpecialityName(specId.toString());
    return {};
}

// ---------------------------------------------------------------- document-count phrases

QString PluralForm(int count, const QString& stem, const QString& one, const QString& twoToFour, const QString& many) {
    const long long n = count < 0 ? -static_cast<long long>(count) : count;
    const long long d10 = n % 10, d100 = n % 100;
    if (d10 == 1 && d100 != 11) return stem + one;
    if (d10 >= 2 && d10 <= 4 && (d100 < 12 || d100 > 14)) return stem + twoToFour;
    return stem + many;
}

namespace {
struct CountRow {
    int okr;
    const char* stem;
    const char* one;
    const char* few;
    const char* many;
    const char* tail;
};
// The fixed tails are kept exactly as the printouts have always carried them, Latin "i" included.
constexpr CountRow kCountRows[] = {
    {1, "свідоцтв", "о", "а", "", " про здобуття базової середньої освiти"},
    {2, "атестат", "", "и", "ів", " про здобуття повної середньої освiти"},
    {3, "диплом", "", "и", "ів", " кваліфікованого робітника на базi загальної освіти"},
    {4, "диплом", "", "и", "ів", " кваліфікованого робітника на базi середньої освіти"},
    {5, "диплом", "", "и", "ів", " молодшого спецiалiста"},
    {6, "диплом", "", "и", "ів", " бакалавра"},
    {7, "диплом", "", "и", "ів", " спецiалiста"},
    {8, "диплом", "", "и", "ів", " магiстра"},
    {9, "свідоцтв", "о", "а", "", " про закінчення аспiрантури"},
    {10, "свідоцтв", "о", "а", "", " про закінчення докторантури"},
    {13, "свідоцтв", "о", "а", "", " про здобуття робітничої кваліфікаціі"},
    {14, "свідоцтв", "о", "а", "", " про підвищення робітничої кваліфікаціі"},
    {15, "Продовженн", "я", "а", "ь", " студентських та учнівських квитків"},
};
QString u(const char* s) { return QString::fromUtf8(s); }
} // namespace

QString DocCountText(int okr, int count) {
    if (okr == 11 || okr == 12) {
        const QString adjective = PluralForm(count, okr == 11 ? u("студентські") : u("учнівські"), u("й"), {}, u("х"));
        return adjective + PluralForm(count, u(" квит"), u("ок"), u("ки"), u("ків"));
    }
    for (const auto& r : kCountRows)
        if (r.okr == okr) return PluralForm(count, u(r.stem), u(r.one), u(r.few), u(r.many)) + u(r.tail);
    return {};
}

QString DocKindPlural(int okr) {
    switch (okr) {
    case 1: case 9: case 10: case 13: case 14: return QStringLiteral("свідоцтв");
    case 2: return QStringLiteral("атестатів");
    case 3: case 4: case 5: case 6: case 7: case 8: return QStringLiteral("дипломів");
    case 11: return QStringLiteral("студентських квитків");
    case 12: return QStringLiteral("учнівських квитків");
    default: return {};
    }
}

// ---------------------------------------------------------------- person names and series

QString PibToText(const QString& pib) {
    QString out = pib;
    out.replace(PibSeparator, QChar(' '));
    return out;
}

QString TextToPib(const QString& text) {
    QString out = text;
    if (out.contains(QLatin1String("  "))) out.replace(QLatin1String("  "), QString(PibSeparator));
    else out.replace(QChar(' '), PibSeparator);
    return out;
}

QString NormalizeSeria(const QString& seria) {
    // Cyrillic letters that look like Latin capitals, in both cases, and their Latin twins.
    static const QString kLookCyr = QStringLiteral("АаВвЕеІіКкМмНнОоРрСсТтХх");
    static const QString kLookLat = QStringLiteral("AABBEEIIKKMMHHOOPPCCTTXX");
    static const QString kSmallCyr = QStringLiteral("бгдєжзиїйлпуфцчшщьюя");
    static const QString kCapCyr = QStringLiteral("БГДЄЖЗИЇЙЛПУФЦЧШЩЬЮЯ");
    QString out = seria;
    for (QChar& c : out) {
        if (c >= 'a' && c <= 'z') { c = QChar(c.unicode() - 'a' + 'A'); continue; }
        if (int i = int(kLookCyr.indexOf(c)); i >= 0) { c = kLookLat.at(i); continue; }
        if (int i = int(kSmallCyr.indexOf(c)); i >= 0) c = kCapCyr.at(i);
    }
    return out;
}

// ---------------------------------------------------------------- strings, paths and captions

QString ReplaceAll(const QString& text, const QString& pattern, const QString& replacement) {
    if (pattern.isEmpty()) return text;
    if (replacement.contains(pattern)) throw std::invalid_argument("ReplaceAll: the replacement contains the pattern");
    QString out = text;
    for (qsizetype pos = out.indexOf(pattern); pos >= 0; pos = out.indexOf(pattern))
        out.replace(pos, pattern.size(), replacement);
    return out;
}

QString PadLeftChar(const QString& text, QChar ch, int length) {
    if (text.size() >= length) return text;
    return QString(length - text.size(), ch) + text;
}

QString CutToken(QString& text, QChar separator) {
    const qsizetype pos = text.indexOf(separator);
    if (pos < 0) {
        QString all = text;
        text.clear();
        return all;
    }
    QString token = text.left(pos);
    text = text.mid(pos + 1);
    return token;
}

QString ExtractDirName(const QString& path) {
    const qsizetype pos = std::max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
    return pos < 0 ? path : path.left(pos);
}

QString StripFileExt(const QString& fileName) {
    const qsizetype pos = fileName.lastIndexOf('.');
    return pos < 0 ? fileName : fileName.left(pos);
}

QString StringsItem(int index, const QStringList& list) {
    if (index < 0 || index >= list.size()) return {};
    return list.at(index);
}

QString MakeLikeMask(const QString& typed) {
    QString mask = kv::text::lowerCp1251(typed);
    mask.replace(QChar(' '), QChar('%'));
    return '%' + mask + '%';
}

QString MakePackFileName(const QString& nodeId, int packNumber) {
    return nodeId.left(4) + PadLeftChar(QString::number(packNumber), QChar('_'), 4) + QStringLiteral(".rkv");
}

QString MarkCaption(bool changed, bool missing, const QString& caption) {
    QString bare = caption;
    if (bare.startsWith('*') || bare.startsWith('?')) bare = bare.mid(2, 255);
    if (missing) return QStringLiteral("? ") + bare;
    if (changed) return QStringLiteral("* ") + bare;
    return bare;
}

QString SchoolCountCaption(int recNo, int recordCount, const std::optional<QString>& filterDescription) {
    QString out = QStringLiteral("Навчальний заклад %1 з %2").arg(recNo).arg(recordCount);
    if (filterDescription) out += QStringLiteral(" (") + *filterDescription + ')';
    return out;
}

QString RequestCountCaption(bool open, int recNo, int recordCount, const std::optional<QString>& filterDescription) {
    if (!open) return {};
    QString out = QStringLiteral("Заявка %1 з %2").arg(recNo).arg(recordCount);
    if (filterDescription) out += *filterDescription;
    return out;
}

QString AnketaCountCaption(int recNo, int recordCount, const std::optional<QString>& filterDescription) {
    QString out = QStringLiteral("Анкета %1 з %2").arg(recNo).arg(recordCount);
    if (filterDescription) out += *filterDescription;
    return out;
}

// ---------------------------------------------------------------- hex

namespace {
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}
} // namespace

std::optional<QByteArray> HexStrToBuf(const QString& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    QByteArray buf(hex.size() / 2, '\0');
    for (qsizetype i = 0; i < buf.size(); ++i) {
        const qsizetype pos = hex.size() - 2 * (i + 1);
        const int hi = hexValue(hex.at(pos)), lo = hexValue(hex.at(pos + 1));
        if (hi < 0 || lo < 0) return std::nullopt;
        buf[i] = char(hi * 16 + lo);
    }
    return buf;
}

QString StrToHexStr(const QByteArray& bytes, int width) {
    QString out;
    out.reserve(bytes.size() * std::max(width, 2));
    for (char b : bytes) out += QString::number(static_cast<unsigned char>(b), 16).toUpper().rightJustified(width, '0');
    return out;
}

QByteArray HexStrToStr(const QString& hex, int width) {
    QByteArray out;
    if (width <= 0) return out;
    for (qsizetype pos = 0; pos + width <= hex.size(); pos += width) {
        const QString group = hex.mid(pos, width);
        bool ok = false;
        const uint v = group.toUInt(&ok, 16);
        if (!ok || group.startsWith('-') || group.startsWith('+') || group.contains(' '))
            throw KvError(QStringLiteral("'%1' is not a valid integer value").arg('$' + group));
        out += char(v & 0xFF);
    }
    return out;
}

// ---------------------------------------------------------------- files and graphics

void DeleteTree(const QString& path) { kv::sys::deleteTree(path); }

bool LoadDIBToGraphic(QImage& image, const QByteArray& dib) {
    // Checks the info header against the block before handing a file-shaped copy to the decoder.
    const auto size = quint64(dib.size());
    if (size < 12) return true;
    const auto* p = reinterpret_cast<const uchar*>(dib.constData());
    const quint32 headerSize = qFromLittleEndian<quint32>(p);
    quint64 colours = 0;
    quint64 entrySize = 4;
    if (headerSize == 12) {
        const quint16 bits = qFromLittleEndian<quint16>(p + 10);
        colours = bits <= 8 ? (1u << bits) : 0;
        entrySize = 3;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 || headerSize == 108 ||
               headerSize == 124) {
        if (size < headerSize) return true;
        const quint16 bits = qFromLittleEndian<quint16>(p + 14);
        const quint32 compression = qFromLittleEndian<quint32>(p + 16);
        const quint32 used = qFromLittleEndian<quint32>(p + 32);
        if (bits == 0 || bits > 32) return true;
        colours = used != 0 ? used : (bits <= 8 ? (1u << bits) : 0);
        if (bits <= 8 && colours > 256) return true;
        if (headerSize == 40 && compression == 3) colours += 3;  // BI_BITFIELDS masks follow the header
        if (headerSize == 40 && compression == 6) colours += 4;  // BI_ALPHABITFIELDS
        const qint32 width = qFromLittleEndian<qint32>(p + 4);
        const qint32 height = qFromLittleEndian<qint32>(p + 8);
        if (width <= 0 || height == 0 || height == std::numeric_limits<qint32>::min()) return true;
        if (compression == 0 || compression == 3 || compression == 6) {
            // Uncompressed rows must all be in the block.
            const quint64 rowBytes = (quint64(width) * bits + 31) / 32 * 4;
            const quint64 pixels = rowBytes * quint64(height < 0 ? -qint64(height) : height);
            if (quint64(headerSize) + colours * 4 + pixels > size) return true;
        }
    } else {
        return true;
    }
    const quint64 offset = 14 + quint64(headerSize) + colours * entrySize;
    if (offset > size + 14) return true;
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    qToLittleEndian<quint32>(quint32(size + 14), reinterpret_cast<uchar*>(file.data()) + 2);
    qToLittleEndian<quint32>(quint32(offset), reinterpret_cast<uchar*>(file.data()) + 10);
    file += dib;
    try {
        QImage loaded;
        if (!loaded.loadFromData(file, "BMP") || loaded.isNull()) return true;
        image = loaded;
        return false;
    } catch (...) {
        return true;
    }
}

} // namespace kv::core
