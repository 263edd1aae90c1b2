#pragma once
// Import of questionnaires prepared outside the program as a text file, one questionnaire a line:
// the checked items of a line, the requests the lines form, and the driver that checks the whole
// file, asks for the institution and document type, and writes the requests in one transaction.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
namespace kv::core { class TdmData; }

namespace kv::exchange::imports {

// ---- Items: one checked field of a line
class TBasicItemText {
public:
    explicit TBasicItemText(QString value = {}) : Value(std::move(value)) {}
    virtual ~TBasicItemText() = default;
    virtual bool IsValid() const = 0;

    QString Value;
    bool Required = true;  // an item not required counts as valid unchecked
};

class TEnumTwo : public TBasicItemText {  // empty, or starting with "0" or "1"
public:
    using TBasicItemText::TBasicItemText;
    bool IsValid() const override;
};
class TEnumThree : public TBasicItemText {  // empty, or starting with "0" to "4"
public:
    using TBasicItemText::TBasicItemText;
    bool IsValid() const override;
};
class TIntegerItem : public TBasicItemText {  // digits only (empty passes)
public:
    using TBasicItemText::TBasicItemText;
    bool IsValid() const override;
};
class TIPNItem : public TIntegerItem {  // empty, or exactly 10 digits
public:
    using TIntegerItem::TIntegerItem;
    bool IsValid() const override;
};
class TStringItem : public TBasicItemText {  // no digit anywhere
public:
    using TBasicItemText::TBasicItemText;
    bool IsValid() const override;
};

// An item with the caption the log names it by.
struct ItemField {
    const char* caption;
    const TBasicItemText* item;
};

// ---- An owning list: freeing it frees its items
template <class T>
class TBasicListText {
public:
    T& Add(std::unique_ptr<T> item) { items_.push_back(std::move(item)); return *items_.back(); }
    int Count() const { return int(items_.size()); }
    T& operator[](int i) const { return *items_.at(size_t(i)); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

// ---- Lines
class TAnketaText {
public:
    QDate Birthday, StudyBegin, StudyEnd;  // null: no readable date
    QString DocSeria, Note;
    TIntegerItem DocNum;
    TEnumThree DocType, DpClass;
    TStringItem FIO;  // the three name parts joined by the name separator
    TIPNItem Ipn;
    TEnumTwo Payment, Sex;

    const QString& Photo() const { return photo_; }
    // `resolved` is the file the name stands for; throws KvError (logged by the caller) when a
    // named file is no regular file.
    void SetPhoto(const QString& name, const QString& resolved);
    const QString& PhotoFile() const { return photoFile_; }

    // The items in the order the check walks them (their names in alphabetical order).
    QList<ItemField> Items() const;

    // Set by the photo check before anything is written.
    QByteArray PhotoJpeg;
    QString PhotoRejectedLine;  // the log line of a rejected photo

private:
    QString photo_, photoFile_;
};
using TAnketaTextList = TBasicListText<TAnketaText>;

class TRequestText {
public:
    QDate Certificated, Termin, Graduated;
    QString FacultyName, GroupName, QualName, SpecId, SpecName, TextKey;
    TEnumThree Forma;
    TAnketaTextList Ankets;

    QList<ItemField> Items() const;
};
using TRequestTextList = TBasicListText<TRequestText>;

// Lines of one request: keys equal with Latin letters compared without regard to case.
bool SameTextKey(const QString& a, const QString& b);

// A line's 26 fields into the two objects. `textFile` is the file the line came from (a relative
// photo name is found beside it).
void FillFromLine(const QString& line, const QString& textFile, TRequestText& request, TAnketaText& anketa);

// ---- The driver
class TImportText {
public:
    TImportText(kv::core::TdmData& dm, QString logPath);  // the log is made afresh

    // Throws KvError with the log's failure text; the text is logged first.
    void LoadFile(const QString& fileName);
    void CheckFile();
    // Reads every named photo and decides on it, warning as it goes; throws KvError when a photo
    // cannot be read as a picture.
    void CheckPhotos(QWidget* parent);
    // One transaction: every request with its questionnaires, or nothing. `advance` is called
    // after each request. The log lines are written once the transaction is committed.
    void ImportData(int schoolId, int okrId, const std::function<void()>& advance = {});

    QString SummaryText() const;
    void Log(const QString& line) const;

    const QString& LogPath() const { return logPath_; }
    QStringList Lines;
    TRequestTextList Requests;
    int RejectedPhotos = 0;
    bool ShowPhotoWarning = true;
    int AnketaCount() const;
    QString LastRequestId;

private:
    QString facultyId(int schoolId, const QString& name, QStringList& created);
    kv::core::TdmData& dm_;
    QString logPath_, fileName_;
};

// ---- The command
// The dialog's choice, by default from TfmImportOther; tests answer it themselves.
using ImportTargetChooser = std::function<bool(QWidget* parent, int& schoolId, int& okrId)>;
void SetImportTargetChooser(ImportTargetChooser chooser);

QString TextImportLogPath();  // IMPORT/TxtImport.log

// True when requests were imported; false when the operator declined or cancelled. Failures end
// it with a KvError whose text the error box shows.
bool ImportFromTextFile(const QString& fileName, QWidget* parent);

} // namespace kv::exchange::imports
