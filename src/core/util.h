#pragma once
// The helper library shared by nearly every window: installation and current-node globals, the
// domain's code-to-text tables, dictionary look-ups, the noun phrases of printouts, person names
// and document series, small string and path helpers, hex conversion and folder deletion.

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace kv::sys { class IniFile; }

namespace kv::core {

// ---- Globals (folders are set once at start and never change afterwards) ----
extern QString AppDir;         // program folder, no trailing separator
extern QString DataDir;        // AppDir/DATA
extern QString ImportDir;      // AppDir/IMPORT
extern QString ImportWorkDir;  // ImportDir/WORK
extern QString ExportDir;      // AppDir/EXPORT
extern QString ExportWorkDir;  // ExportDir/WORK
extern QString ResCopyDir;     // AppDir/RESCOPY
extern QString ResCopyFile;    // ResCopyDir/rescopy.zip
// The application title (the maker's name), set by start-up: the caption of the application's own
// dialogs. Kept apart from Qt's application display name, which Qt would append to every caption.
extern QString ApplicationTitle;
extern QString TempDir;        // private temporary folder of the run, with a trailing "/"
extern kv::sys::IniFile* IniFile;  // AppDir/kvelor.ini
extern QString CurrentNodeId;  // at most 12
extern QString NodeAdmin;      // at most 12: AGENT_ID of the current node's main operator
extern QString RegionId;

extern bool RandomInitialized;    // the key generator has been seeded in this run
extern bool CheckAgentKeyLength;  // the signing dialog accepts only new-scheme operator keys

// Derives every folder global from `appDir` (TempDir from the run's private folder).
void SetFolderGlobals(const QString& appDir);

// ---- Constants ----
const QDateTime& OpenUpdateTime();  // 31.12.9999 00:00: Update_time of an open change block
inline constexpr QChar PibSeparator = QChar(8);
inline constexpr char HexDigits[] = "0123456789ABCDEF";
inline constexpr int DateYearsAhead = 10;
inline constexpr int DateYearsBack = -90;

// ---- Code-to-text (look only at the first character; empty or unlisted gives empty) ----
QString SexShortName(const QString& sex);
QString PersDocTypeName(const QString& code);
QString PersDocTypeAbbr(const QString& code);
QString PaymentText(const QString& code);
QString DpClassName(const QString& okr, const QString& code);
QString DpClassText(const QString& okr, const QString& code);
QString DpClassAbbr(const QString& okr, const QString& code);
QString FormaText(const QString& code, bool withPrefix);
QString PersDocText(const QString& code, const QString& seria, const QString& number);

QString OperCaptionNo(int oper, int updateId);
QString OperCaption(int anketaOper, int requestOper, int updateId);
QString OperAbbr(int oper, int updateId);
QString OperNoun(int oper);

// ---- Dictionary look-ups ----
// Where the look-ups read their rows: the database layer, or a stand-in in tests.
class DictLookup {
public:
    virtual ~DictLookup() = default;
    // `column` of the first row of `table`, in its primary-key order, whose fields `keyFields`
    // equal `keyValues`; nothing when no row matches.
    virtual std::optional<QVariant> firstValue(const QString& table, const QStringList& keyFields,
                                               const QVariantList& keyValues, const QString& column) = 0;
};
void SetDictLookup(DictLookup* lookup);
DictLookup* GetDictLookup();

// Throw KvError ("'x' is not a valid integer value") for an Okr that is no integer.
QString OkrName(const QString& okr);
QString OkrShortName(const QString& okr);
QString NZTypName(const QString& nztyp);
QString GetFacultyName(const QString& schoolId, const QString& facultyId);
QString SpecialityName(const QString& specCode);
QString RequestSpecName(const QVariant& specName, const QVariant& specId);

// ---- Document-count phrases ----
QString PluralForm(int count, const QString& stem, const QString& one, const QString& twoToFour, const QString& many);
QString DocCountText(int okr, int count);
QString DocKindPlural(int okr);

// ---- Person names and document series ----
QString PibToText(const QString& pib);
QString TextToPib(const QString& text);
QString NormalizeSeria(const QString& seria);

// ---- Strings, paths and captions ----
// Replaces every occurrence, searching again from the start after each replacement. Throws
// std::invalid_argument when the replacement contains the pattern (it would never end); an empty
// pattern leaves the text as it is.
QString ReplaceAll(const QString& text, const QString& pattern, const QString& replacement);
QString PadLeftChar(const QString& text, QChar ch, int length);
QString CutToken(QString& text, QChar separator);
QString ExtractDirName(const QString& path);  // "\" and "/" both separate
QString StripFileExt(const QString& fileName);
QString StringsItem(int index, const QStringList& list);
// The LIKE operand for a lower-cased column: "%" + lower-cased text with spaces as "%" + "%".
// Callers bind it as a parameter.
QString MakeLikeMask(const QString& typed);
QString MakePackFileName(const QString& nodeId, int packNumber);
QString MarkCaption(bool changed, bool missing, const QString& caption);
QString SchoolCountCaption(int recNo, int recordCount, const std::optional<QString>& filterDescription = {});
QString RequestCountCaption(bool open, int recNo, int recordCount, const std::optional<QString>& filterDescription = {});
QString AnketaCountCaption(int recNo, int recordCount, const std::optional<QString>& filterDescription = {});

// ---- Hex ----
// The little-endian bytes of the number the hex text writes (byte 0 from the last two digits).
// Either case is accepted; nothing on an odd length or a character that is no hex digit.
std::optional<QByteArray> HexStrToBuf(const QString& hex);
// Every byte as upper-case hex of at least `width` digits.
QString StrToHexStr(const QByteArray& bytes, int width);
// Groups of `width` digits from the start, each turned into a byte; a trailing incomplete group is
// ignored. Throws KvError for a group that is no hex number.
QByteArray HexStrToStr(const QString& hex, int width);

// ---- Files and graphics ----
void DeleteTree(const QString& path);
// Loads a clipboard device-independent bitmap (info header, colours, pixels) into `image`.
// True when the load FAILED (a damaged or short bitmap included), false when it succeeded.
bool LoadDIBToGraphic(QImage& image, const QByteArray& dib);

} // namespace kv::core
