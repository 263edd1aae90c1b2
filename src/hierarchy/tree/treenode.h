#pragma once
// The hierarchy tree's model: the record each node carries (the whole path above it), the node
// kinds with their captions and pictures, and the listing of a node's children. Every value of a
// path reaches SQL as a bound parameter: School rows arrive in packages.

#include "platform/db/database.h"

#include <QDateTime>
#include <QSet>
#include <QSqlRecord>
#include <QList>
#include <QString>

#include <optional>

namespace kv::hierarchy {

enum TreeNodeKind : quint8 {
    nkNone = 0,
    nkSchools = 1,     // "Навчальні заклади"
    nkRegions = 2,     // "Регіони"
    nkMinistries = 3,  // "Міністерства"
    nkSchool = 4,
    nkRegion = 5,
    nkMinistry = 6,
    nkDistricts = 7,   // "Райони з НЗ районного підпорядкування"
    nkDistrict = 8,
    nkFaculties = 9,   // "Факультети"
    nkTypes = 10,      // "Типи навчальних закладів"
    nkType = 11,
    nkFaculty = 12,
    nkOkrs = 13,       // "Типи документів"
    nkOkr = 14,
};

struct TTreeNodeRec {
    quint8 kind = nkNone;
    qint16 okr = -1;
    QString region_id;    // up to 2
    QString ministry_id;  // up to 2
    qint32 school_id = -1;
    QString faculty_id;   // up to 12
    QString district_id;  // up to 8
    QString type;         // the whole NZTyp code
    QDateTime school_date;
};

// Pictures of the image list.
enum TreeImage { imMinistry = 1, imRegion = 2, imDistrict = 3, imOkr = 4, imFolder = 6, imFolderOpen = 7, imSchool = 8, imFaculty = 9 };

QString FolderCaption(int kind);  // empty for the kinds that take the caption of their row
int KindImage(int kind);
bool IsFolderKind(int kind);

// One child the expansion adds.
struct TreeChild {
    TTreeNodeRec rec;
    QString caption;
    int image = imFolder;
    bool expandable = false;  // gets the placeholder child
};

// The first district (kind 8) or regions folder (kind 2) above an expanded node.
enum class Subordination { None, District, Region };

struct TreeExpansion {
    QList<TreeChild> children;
    int listed = -1;  // rows of the listing query; -1 when the kind lists nothing
};

// Caches the faculty answer of one listing of institutions.
class TreeLister {
public:
    explicit TreeLister(kv::db::Database& db) : db_(db) {}

    // The child of `kind` under a node with record `parent` (nullptr: a top-level node), made from
    // `row` (empty for folders). Kind 0 gives nothing.
    std::optional<TreeChild> attachnode(const TTreeNodeRec* parent, int kind, const QSqlRecord& row = {});
    // The children of a node (nullptr: the four top-level folders). `topLevel`: the node has no
    // parent. Throws KvError on a database error; `out` then holds the children listed so far.
    void ExpandNode(const TTreeNodeRec* node, bool topLevel, Subordination sub, TreeExpansion& out);

private:
    bool hasRows(const QString& sql, const kv::db::Params& params = {});
    bool schoolHasFaculty(int schoolId);
    void add(TreeExpansion& out, const TTreeNodeRec* parent, int kind, const QSqlRecord& row = {});
    void list(TreeExpansion& out, const TTreeNodeRec* parent, int kind, const QString& sql, const kv::db::Params& params);

    kv::db::Database& db_;
    std::optional<QSet<int>> facultySchools_;
};

// " (N)".
QString CountSuffix(int count);

// The request list's extra condition for the chosen node: its faculty as a parameter.
inline const QString kTreeFacultyParam = QStringLiteral("TreeFacultyId");
QString GetDodUmova(const TTreeNodeRec& rec);

} // namespace kv::hierarchy
