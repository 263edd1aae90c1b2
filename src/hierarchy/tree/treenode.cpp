/*
 * Turns a tree node's record into the list of its children. ExpandNode picks folders or a listing
 * query by the node's kind, and the path fields already set in the record narrow the query. Each
 * resulting row goes through list and add to attachnode, which copies the parent's record and sets
 * its own field, so a child carries the whole path down to the next expansion. The set of
 * institutions with faculties is kept for one expansion and dropped at the start of the next.
 */
#include "hierarchy/tree/treenode.h"

#include "core/util.h"
#include "platform/db/values.h"

#include <QSqlQuery>

namespace kv::hierarchy {

QString FolderCaption(int kind) {
    switch (kind) {
    case nkSchools: return QStringLiteral("Навчальні заклади");
    case nkRegions: return QStringLiteral("Регіони");
    case nkMinistries: return QStringLiteral("Міністерства");
    case nkDistricts: return QStringLiteral("Райони з НЗ районного підпорядкування");
    case nkFaculties: return QStringLiteral("Факультети");
    case nkTypes: return QStringLiteral("Типи навчальних закладів");
    case nkOkrs: return QStringLiteral("Типи документів");
    default: return {};
    }
}

// A type node has no fixed caption, since it takes the name of its type code, yet it lists
// institutions as a folder does, so it is named here separately.
bool IsFolderKind(int kind) { return !FolderCaption(kind).isEmpty() || kind == nkType; }

int KindImage(int kind) {
    switch (kind) {
    case nkSchool: return imSchool;
    case nkRegion: return imRegion;
    case nkMinistry: return imMinistry;
    case nkDistrict: return imDistrict;
    case nkFaculty: return imFaculty;
    case nkOkr: return imOkr;
    default: return imFolder;
    }
}

QString CountSuffix(int count) { return QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'); }

// The result starts with "and" and no space, so it has to follow an existing condition after a
// blank. Whoever uses it must also bind the TreeFacultyId parameter to the record's faculty_id.
// With no faculty in the record the text is empty and there is nothing to bind.
QString GetDodUmova(const TTreeNodeRec& rec) {
    if (rec.faculty_id.isEmpty()) return {};
    return QStringLiteral("and r.faculty_id=:") + kTreeFacultyParam;
}

// Only the first row is asked for, so the answer does not depend on how many rows match.
bool TreeLister::hasRows(const QString& sql, const kv::db::Params& params) { return db_.exec(sql, params).next(); }

// The first call reads the numbers of all institutions that have a faculty, and later calls look
// in that set. A listing of 300 institutions thus costs one extra query instead of 300.
bool TreeLister::schoolHasFaculty(int schoolId) {
    if (!facultySchools_) {
        facultySchools_.emplace();
        QSqlQuery q = db_.exec(QStringLiteral("Select Distinct(School_ID)\nFrom Faculty"));
        while (q.next()) facultySchools_->insert(q.value(0).toInt());
    }
    return facultySchools_->contains(schoolId);
}

std::optional<TreeChild> TreeLister::attachnode(const TTreeNodeRec* parent, int kind, const QSqlRecord& row) {
    if (kind == nkNone) return std::nullopt;
    TreeChild c;
    if (parent) {
        // Copying the parent's record is what passes the path down: a ministry opened under a
        // region keeps region_id and adds ministry_id. The kind must be overwritten after the
        // copy, or the child would expand like its parent.
        c.rec = *parent;
    } else {
        c.rec = TTreeNodeRec{};
    }
    c.rec.kind = quint8(kind);
    // For kinds that come from a row this caption is empty and is replaced in the switch below.
    c.caption = FolderCaption(kind);
    c.image = KindImage(kind);
    auto text = [&](const char* f) { return row.value(QLatin1String(f)).toString(); };
    switch (kind) {
    case nkSchools:
        c.expandable = hasRows(QStringLiteral("select Distinct Cast(School_ID as integer) from school"));
        break;
    case nkRegions: c.expandable = hasRows(QStringLiteral("select distinct region_id from school")); break;
    case nkMinistries:
        c.expandable = hasRows(QStringLiteral("select distinct ministry_id from school where ministry_id is not null"));
        break;
    case nkTypes: c.expandable = hasRows(QStringLiteral("select Distinct(School_ID) from school")); break;
    case nkSchool:
        c.caption = text("Nname");
        c.rec.school_id = row.value(QStringLiteral("School_id")).toInt();
        // The date is kept beside the number because the two together pick one School row;
        // PasteSchool looks its source up by both.
        c.rec.school_date = kv::db::dateTimeFromStored(row.value(QStringLiteral("School_date")));
        c.expandable = schoolHasFaculty(c.rec.school_id);
        break;
    case nkRegion:
        c.caption = text("REGION_NAME");
        c.rec.region_id = text("REGION_ID");
        c.expandable = true;
        break;
    case nkMinistry:
        c.caption = text("MINISTRY_NAME");
        c.rec.ministry_id = text("MINISTRY_ID");
        c.expandable = true;
        break;
    case nkDistrict:
        c.caption = text("DISTRICT_NAME");
        c.rec.district_id = text("DISTRICT_ID");
        c.expandable = true;
        break;
    case nkType:
        c.rec.type = text("Type");
        c.caption = kv::core::NZTypName(c.rec.type);
        c.expandable = true;
        break;
    // Faculties and document types leave expandable false: they are the leaves of the tree.
    case nkFaculty:
        c.caption = text("Fname");
        c.rec.faculty_id = text("Faculty_id");
        break;
    case nkOkr:
        c.rec.okr = qint16(row.value(QStringLiteral("Okr")).toInt());
        c.caption = kv::core::OkrName(text("Okr"));
        break;
    default: c.expandable = true; break;  // 7, 9, 13
    }
    return c;
}

void TreeLister::add(TreeExpansion& out, const TTreeNodeRec* parent, int kind, const QSqlRecord& row) {
    // Kind 0 yields no child and is dropped here without an error.
    if (auto c = attachnode(parent, kind, row)) out.children << std::move(*c);
}

void TreeLister::list(TreeExpansion& out, const TTreeNodeRec* parent, int kind, const QString& sql,
                      const kv::db::Params& params) {
    QSqlQuery q = db_.exec(sql, params);
    int n = 0;
    // Zero is set only once the query has run, so an empty listing (0) differs from a kind that
    // lists nothing (-1). The count then grows row by row and stays right if reading a later row
    // throws.
    out.listed = 0;
    while (q.next()) {
        add(out, parent, kind, q.record());
        out.listed = ++n;
    }
}

namespace {

// The path conditions of a record on the School columns of `alias`, each added only when its
// field is set.
struct PathCondition {
    QString sql;
    kv::db::Params params;
    void add(const QString& text, const QString& name, const QString& value) {
        // The text begins with " and ", so it can only be put after an existing where condition.
        // For example "s.Region_id" with the name PathRegion gives " and s.Region_id=:PathRegion",
        // and the value goes to params under the same name. A name may be added once per
        // statement.
        sql += QStringLiteral(" and ") + text + QStringLiteral("=:") + name;
        params.append({name, value});
    }
};

} // namespace

void TreeLister::ExpandNode(const TTreeNodeRec* node, bool topLevel, Subordination sub, TreeExpansion& out) {
    out = TreeExpansion{};
    // The faculty set is dropped so that this expansion sees faculties added or removed since the
    // last one.
    facultySchools_.reset();
    if (!node) {
        for (int k : {nkSchools, nkRegions, nkMinistries, nkTypes}) add(out, nullptr, k);
        return;
    }
    const TTreeNodeRec& r = *node;
    // The flags say which path fields the query may be narrowed by, and a field that is empty in
    // the record adds nothing. The alias is "s." where School is joined to another table and empty
    // where it stands alone.
    auto path = [&](const QString& alias, bool region, bool district, bool ministry) {
        PathCondition c;
        if (region && !r.region_id.isEmpty()) c.add(alias + QStringLiteral("Region_id"), QStringLiteral("PathRegion"), r.region_id);
        if (district && !r.district_id.isEmpty())
            c.add(alias + QStringLiteral("District_id"), QStringLiteral("PathDistrict"), r.district_id);
        if (ministry && !r.ministry_id.isEmpty())
            c.add(alias + QStringLiteral("Ministry_id"), QStringLiteral("PathMinistry"), r.ministry_id);
        return c;
    };
    auto subordination = [&](const PathCondition& c) -> QString {
        // With no condition from the path the listing covers the whole table, and splitting it by
        // district would hide institutions.
        if (c.sql.isEmpty()) return {};
        if (sub == Subordination::District) return QStringLiteral(" and District_ID is not null");
        if (sub == Subordination::Region) return QStringLiteral(" and District_ID is null");
        return {};
    };
    switch (r.kind) {
    case nkSchools: {
        PathCondition c = path({}, true, true, false);
        // Below the top level, a folder without a district in its path lists only institutions
        // that have no district. Under a region the others are reached through its districts
        // folder. The top-level folder lists both sorts.
        if (r.district_id.isEmpty() && !topLevel) c.sql += QStringLiteral(" and district_id is null");
        if (!r.ministry_id.isEmpty()) c.add(QStringLiteral("Ministry_id"), QStringLiteral("PathMinistry"), r.ministry_id);
        list(out, node, nkSchool, QStringLiteral("select * from School where History='0'") + c.sql + QStringLiteral(" order by nname collate CP1251"),
             c.params);
        break;
    }
    // The join with School leaves only regions that have an institution, and distinct folds the
    // repeated rows: a region with 40 institutions appears once. Ministries and districts are
    // listed in the same way.
    case nkRegions: {
        const PathCondition c = path(QStringLiteral("s."), false, false, true);
        list(out, node, nkRegion,
             QStringLiteral("select distinct g.* from Region g, School s where s.Region_id=g.REGION_ID") + c.sql +
                 QStringLiteral(" order by g.REGION_NAME collate CP1251"),
             c.params);
        break;
    }
    case nkMinistries: {
        const PathCondition c = path(QStringLiteral("s."), true, true, false);
        list(out, node, nkMinistry,
             QStringLiteral("select distinct m.* from Ministry m, School s where s.Ministry_id=m.MINISTRY_ID") + c.sql +
                 QStringLiteral(" order by m.MINISTRY_NAME collate CP1251"),
             c.params);
        break;
    }
    case nkSchool:
        if (schoolHasFaculty(r.school_id)) add(out, node, nkFaculties);
        if (hasRows(QStringLiteral("select * from request where not okr is null"))) add(out, node, nkOkrs);
        break;
    case nkRegion: {
        add(out, node, nkSchools);
        const PathCondition c = path({}, true, false, true);
        // The districts folder is offered only if some institution of this region, and of the
        // ministry in the path if there is one, has a district.
        if (hasRows(QStringLiteral("select 1 from School where District_id is not null") + c.sql, c.params)) add(out, node, nkDistricts);
        // A folder is offered only while its field is still empty in the path. This ends the
        // nesting: region, ministries, ministry offers no regions folder again.
        if (r.ministry_id.isEmpty()) add(out, node, nkMinistries);
        if (r.type.isEmpty()) add(out, node, nkTypes);
        break;
    }
    case nkMinistry:
        add(out, node, nkSchools);
        if (r.region_id.isEmpty()) add(out, node, nkRegions);
        if (r.type.isEmpty()) add(out, node, nkTypes);
        break;
    case nkDistricts: {
        const PathCondition c = path(QStringLiteral("s."), true, false, true);
        list(out, node, nkDistrict,
             QStringLiteral("select distinct d.* from District d, School s where s.District_id=d.DISTRICT_ID") + c.sql +
                 QStringLiteral(" order by d.DISTRICT_NAME collate CP1251"),
             c.params);
        break;
    }
    case nkDistrict:
        add(out, node, nkSchools);
        if (r.ministry_id.isEmpty()) add(out, node, nkMinistries);
        if (r.type.isEmpty()) add(out, node, nkTypes);
        break;
    case nkFaculties:
        list(out, node, nkFaculty, QStringLiteral("select * from Faculty where School_id=:PathSchool"),
             {{QStringLiteral("PathSchool"), r.school_id}});
        break;
    case nkTypes: {
        const PathCondition c = path({}, true, true, true);
        list(out, node, nkType,
             QStringLiteral("select distinct Type from School where Type is not null") + c.sql + subordination(c) +
                 QStringLiteral(" order by Type"),
             c.params);
        break;
    }
    case nkType: {
        PathCondition c = path({}, true, true, true);
        // This must be worked out before the type condition is added. The lambda tests whether the
        // path conditions are empty, and with Type already among them it would filter by district
        // even where the path is empty.
        const QString sub = subordination(c);
        c.add(QStringLiteral("Type"), QStringLiteral("PathType"), r.type);
        list(out, node, nkSchool, QStringLiteral("select * from School where History='0'") + c.sql + sub + QStringLiteral(" order by NName collate CP1251"),
             c.params);
        // The count covers the institutions alone: 12 institutions and two folders make 14
        // children, but listed stays 12.
        const int listed = out.listed;
        if (r.region_id.isEmpty()) add(out, node, nkRegions);
        if (r.ministry_id.isEmpty()) add(out, node, nkMinistries);
        out.listed = listed;
        break;
    }
    case nkOkrs:
        list(out, node, nkOkr,
             QStringLiteral("select distinct Okr from Request where School_id=:PathSchool and Okr is not null order by Okr"),
             {{QStringLiteral("PathSchool"), r.school_id}});
        break;
    default: break;
    }
}

} // namespace kv::hierarchy
