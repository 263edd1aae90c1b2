/*
 * Brings the program's database to a usable state at start-up. RunBootstrap wraps runSteps and
 * decides which errors leave it: fatal ones and a cancelled first start are rethrown, other
 * standard exceptions are shown and end the run early. runSteps goes from files to rows: folder,
 * connection, dictionaries, optional reindexing, tables, clean-up, then the current node, with
 * each step relying on the ones before it. The node's identity lives in globals such as
 * CurrentNodeId, CurrentNodeName and RegionId, filled by firstStart or loadCurrentNode. The data
 * module is owned here and reaches the start-up through RegisterDataModule.
 */
#include "core/bootstrap.h"

#include "core/appsettings.h"
#include "core/bootstrap_cleanup.h"
#include "core/bootstrap_dictionaries.h"
#include "core/dialogs.h"
#include "core/dmudata.h"
#include "core/mytypes.h"
#include "core/options.h"
#include "core/schema.h"
#include "core/startup.h"
#include "core/util.h"
#include "crypto/Rnd32.h"
#include "platform/system/files.h"
#include "platform/system/messages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <memory>

namespace kv::core {

FatalStartupError::~FatalStartupError() = default;

// The object is built on the first call, so code that fills the hooks during static initialisation
// does not depend on the order of translation units. It is returned by reference, so what one
// caller sets the next one sees.
FirstStartHooks& firstStartHooks() {
    static FirstStartHooks hooks;
    return hooks;
}

std::function<void(TdmData&)>& schoolFilterDialogHook() {
    static std::function<void(TdmData&)> hook;
    return hook;
}

namespace {

// ---------------------------------------------------------------- tables

// A table is open when it exists with every field of the component and the index it follows.
void openTable(TdmData& dm, kv::db::Table& table) {
    const kv::db::TableDef& live = table.def();  // throws for a missing table
    // A table without an entry in the schema skips this check and is held only to the component's
    // own field list below.
    if (const auto* entry = schema::FindTable(table.name()))
        for (const auto& f : entry->def.fields)
            if (!live.field(f.name))
                throw KvError(QStringLiteral("Таблиця \"%1\" не має поля \"%2\"").arg(live.name, f.name));
    for (const QString& f : table.Fields)
        if (!live.field(f)) throw KvError(QStringLiteral("Таблиця \"%1\" не має поля \"%2\"").arg(live.name, f));
    // The result is dropped: the call is made so that a problem with the index surfaces here and
    // not at the first use of the table.
    table.indexFields();
    (void)dm;
}

void createAndOpen(TdmData& dm, const QString& component) {
    dm.CreateTableIfMissing(component);
    openTable(dm, *dm.TableByComponent(component));
}

void openTables(TdmData& dm, const BootstrapContext& ctx, BootstrapResult& result) {
    const QString db = kDatabaseAlias;
    // 1. dictionaries the archive brings
    for (auto* t : {&dm.tblRegion, &dm.tblDistrict, &dm.tblDistrict1, &dm.tblMinistry}) openTable(dm, *t);
    // 2-3. operators and signatures
    dm.CreateTableIfMissing(QStringLiteral("tblAgent"));
    // The upgrade stands between creation and opening, because openTable rejects a layout that
    // still lacks a field.
    UpgradeAgentTable(dm, db, QStringLiteral("Agent"));
    openTable(dm, dm.tblAgent);
    dm.CreateTableIfMissing(QStringLiteral("tblSign"));
    UpgradeSignTable(dm, db, QStringLiteral("Sign"));
    openTable(dm, dm.tblSign);
    // 4-5
    createAndOpen(dm, QStringLiteral("tblSchool"));
    openTable(dm, dm.tableRSchool);
    for (const char* c : {"tblFaculty", "tblGroup", "tblNZtyp"}) createAndOpen(dm, QString::fromLatin1(c));
    // 6. the document types and the ini file: without them the program cannot go on
    dm.CreateTableIfMissing(QStringLiteral("tblOkr"));
    // Whatever fails here, the table check or the write to the ini file, becomes the same fatal
    // message, and the original text is lost.
    try {
        openTable(dm, dm.tblOkr);
        IniWriteDbVer();
    } catch (const std::exception&) {
        throw FatalStartupError(kOkrOutdated);
    }
    // 7-8
    createAndOpen(dm, QStringLiteral("tblNZtypokr"));
    // The flag is set before openTable throws below. `result` belongs to RunBootstrap, so the
    // request to end survives the exception and is returned with completed = false.
    if (!dm.tblSpec1.exists()) {
        ctx.showError(kSpecialityMissing);
        result.endRequested = true;
    }
    openTable(dm, dm.tblSpec1);  // a missing table ends the bootstrap here
    // 9-10
    createAndOpen(dm, QStringLiteral("tblQual"));
    dm.CreateTableIfMissing(QStringLiteral("tblRequest"));
    UpgradeQualNameField(dm, db, QStringLiteral("Request"));
    openTable(dm, dm.tblRequest);
    // 11. questionnaires, with the old fallback of a table without HostelNumber
    if (!dm.CreateTableIfMissing(QStringLiteral("tblAnketa"))) UpgradeAnketaTable(dm, db, QStringLiteral("Anketa"));
    // Any KvError leads to the attempt to add the column, not just a missing HostelNumber. If the
    // cause was another one, the second openTable throws again and ends the bootstrap.
    try {
        openTable(dm, dm.tblAnketa);
    } catch (const KvError&) {
        try {
            dm.dbKVELOR.exec(QStringLiteral("ALTER TABLE Anketa ADD COLUMN HostelNumber VARCHAR(4)"));
            // The table was altered by plain SQL, so the connection has to be told before the
            // second openTable checks the fields again.
            dm.dbKVELOR.layoutChanged();
        } catch (const KvError&) {
            ctx.showPlain(kAnketaUpgradeFailed);
        }
        openTable(dm, dm.tblAnketa);
    }
    // 12-13
    createAndOpen(dm, QStringLiteral("tblPack"));
    createAndOpen(dm, QStringLiteral("tblPackContent"));
    openTable(dm, dm.tblA_id);
    // 14. the institution filter, made once
    if (auto& makeFilter = schoolFilterDialogHook()) makeFilter(dm);
    // 15
    createAndOpen(dm, QStringLiteral("tblNode"));
}

// ---------------------------------------------------------------- the node

// Whether every table the program creates is empty (a database that holds nothing of its own).
bool createdTablesEmpty(TdmData& dm) {
    // Tables of another origin, such as the archive's dictionaries, do not count, and a table that
    // does not exist counts as empty. One row in any created table is enough for false.
    for (const auto& t : schema::Tables()) {
        if (t.origin != schema::Origin::Created || !dm.dbKVELOR.hasTable(t.def.name)) continue;
        if (dm.dbKVELOR.scalar(QStringLiteral("select count(*) from \"%1\"").arg(t.def.name)).toLongLong() > 0) return false;
    }
    return true;
}

void firstStart(TdmData& dm) {
    // The id is made before the wizard runs because the node row carries it and the row is looked
    // up by it afterwards.
    CurrentNodeId = QString::fromStdString(kv::crypto::GenerateRandomId(12));
    CurrentNodeName = kNodeNotSetName;
    // "Null" is passed as a text of four letters, not as a null QVariant.
    kv::db::FieldValues node = {{"Node_Id", CurrentNodeId}, {"Sign_id", QStringLiteral("Null")},
                                {"Node_status", QStringLiteral("0")}, {"History", QStringLiteral("0")}};
    auto& hooks = firstStartHooks();
    // Without a wizard the bare row is inserted, so the node table is not empty at the next start
    // and firstStart is not entered again.
    if (!hooks.runNodeWizard) {
        dm.tblNode.insert(node);
    } else {
        if (!hooks.runNodeWizard(dm, node)) {
            // Requests of a database that only lost its node table stay; a fresh one goes whole.
            const bool nothingOwn = createdTablesEmpty(dm);
            // The order matters: the emptiness query needs the open connection, and the DATA files
            // can be deleted only once it is closed.
            CloseAllTables(dm);
            if (nothingOwn) DeleteTree(DataDir);
            throw FirstStartCancelled();
        }
        // The wizard wrote the row itself, so the globals are read back from the table. If no row
        // has this id, the placeholder name stays.
        if (const auto row = dm.tblNode.locate({"Node_Id"}, {CurrentNodeId})) {
            CurrentNodeName = row->value("Node_Name").toString();
            RegionId = row->value("Region_id").toString();
        }
    }
    if (dm.tblSchool.isEmpty() && hooks.runSchoolImport) hooks.runSchoolImport(dm, QStringLiteral("kvelor"));
}

// Takes the first row of the query; the id is read by position, the rest by name. With no row only
// CurrentNodeId is cleared, while the name and region keep their earlier values.
void loadCurrentNode(TdmData& dm) {
    auto& q = dm.qryGetCurrentNode;
    q.open();
    if (const auto row = q.current()) {
        CurrentNodeId = row->value(0).toString();
        CurrentNodeName = row->value("Node_name").toString();
        NodeAdmin = row->value("Node_admin").toString();
        RegionId = row->value("Region_ID").toString();
    } else {
        CurrentNodeId.clear();
    }
    q.close();
}

void runSteps(TdmData& dm, const BootstrapContext& ctx, BootstrapResult& result) {
    // 1. DATA
    DataDir = kv::sys::joinPath(ctx.appDir, QStringLiteral("DATA"));
    // mkpath also succeeds when the folder already exists, so only a real failure is fatal.
    if (!QDir().mkpath(DataDir)) throw FatalStartupError(kDatabaseInitFailed);
    // 2. the database
    try {
        // A module that is already open is closed first, so the bootstrap can be run again on the
        // same object.
        if (dm.IsOpen()) dm.Close();
        dm.Open(DataDir);
    } catch (const std::exception&) {
        throw FatalStartupError(kDatabaseInitFailed);
    }
    // 3. the dictionaries, unpacked whole when the region table is missing
    const QString archive = FindDictionaryArchive(ctx.appDir);
    // The name is matched without regard to case, so "region.db" counts as present. A missing
    // archive is fatal only when this table is missing too; otherwise the steps below receive an
    // empty archive path.
    if (kv::sys::findFileNoCase(DataDir, QStringLiteral("Region.DB")).isEmpty()) {
        if (archive.isEmpty())
            throw FatalStartupError(kArchiveMissingFormat.arg(kv::sys::joinPath(ctx.appDir, kDictionaryArchive)));
        UnpackDictionaryArchive(archive, DataDir);
    }
    // 4. the dictionaries that differ from the archive, then their rows into the database
    const QSet<QString> extracted = UpdateDictionaries(dm, archive, DataDir);
    // `extracted` hands over the names UpdateDictionaries returned, so the loader knows which
    // files have just been replaced.
    result.loadedDictionaries = LoadDictionaries(dm, archive, DataDir, extracted);
    // 5. after a run that did not end cleanly
    if (kKeepsCrashMarker && Option && !Option->SuccTerminated) {
        if (ctx.setProgressCaption) ctx.setProgressCaption(kReIndexCaption);
        dm.ReindexTables();
        result.reindexed = true;
    }
    // 6-9
    SyncSchools(dm);
    // SyncSchools comes before this and returns at once on a new database, which has no School
    // table yet. The clean-up passes come after it, since their SQL names tables such as Request
    // and Anketa that are created here.
    openTables(dm, ctx, result);
    CleanOrphans(dm);
    FillNullDefaults(dm);
    // 10-11
    NodeAdmin.clear();
    // NodeAdmin is cleared before the branch because either path may set it: the wizard or the
    // stored node row.
    if (dm.tblNode.isEmpty()) {
        result.firstStart = true;
        firstStart(dm);
    } else {
        loadCurrentNode(dm);
    }
}

// ---------------------------------------------------------------- the run's module

std::unique_ptr<TdmData> g_dataModule;

void setProgressWindowCaption(const QString& caption) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<TfrmProgressBars*>(w); progress && progress->isVisible()) {
            progress->setWindowTitle(caption);
            // repaint draws at once; an ordinary update would wait for the event loop, which does
            // not run while the bootstrap works.
            progress->repaint();
        }
}

void createDataModule() {
    // The global is set before RunBootstrap, so hooks called during the run already get the module
    // from DataModule(). It stays set if the bootstrap throws.
    g_dataModule = std::make_unique<TdmData>();
    BootstrapContext ctx;
    ctx.appDir = AppDir;
    ctx.setProgressCaption = setProgressWindowCaption;
    const BootstrapResult r = RunBootstrap(*g_dataModule, ctx);
    // The application is told to end: its message loop returns as soon as it runs.
    if (r.endRequested && QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

} // namespace

BootstrapResult RunBootstrap(TdmData& dm, const BootstrapContext& given) {
    // A copy is taken so the two message boxes can get defaults. setProgressCaption gets none and
    // is tested where it is used.
    BootstrapContext ctx = given;
    if (!ctx.showError) ctx.showError = [](const QString& t) { kv::sys::showError(nullptr, t); };
    if (!ctx.showPlain) ctx.showPlain = [](const QString& t) { kv::sys::showMessage(nullptr, kv::sys::MsgKind::Plain, t); };
    BootstrapResult result;
    try {
        runSteps(dm, ctx, result);
        result.completed = true;
    } catch (const FatalStartupError&) {
        // This handler must stand before the one for KvError, its base class, or fatal failures
        // would be shown and swallowed. FirstStartCancelled likewise has to precede
        // std::exception.
        throw;
    } catch (const FirstStartCancelled&) {
        throw;
    } catch (const KvError& e) {
        ctx.showError(e.message());
    } catch (const std::exception& e) {
        ctx.showError(QString::fromUtf8(e.what()));
    }
    return result;
}

QString GetNodeCaption() {
    // A leading '?' marks the placeholder, so a real name that starts with it would also appear
    // without the prefix.
    if (CurrentNodeName.startsWith('?')) return CurrentNodeName;
    return QStringLiteral("Наш вузол: ") + CurrentNodeName;
}

void ClearNodeFields(kv::db::FieldValues& row) {
    static const char* fields[] = {"Node_Email", "Node_Phones", "Node_Adress", "Node_webpage", "Region_id", "District_id",
                                   "Ministry_id"};
    for (const char* f : fields) {
        const QString name = QString::fromLatin1(f);
        // Names are compared without regard to case, so "Region_ID" in the row matches "Region_id"
        // here and is emptied instead of being added twice.
        auto it = std::find_if(row.begin(), row.end(), [&](const auto& p) { return p.first.compare(name, Qt::CaseInsensitive) == 0; });
        // A field the row lacks is appended with a null value, so it is present in the row as an
        // explicit null. A second call changes nothing.
        if (it != row.end()) it->second = QVariant();
        else row.append({name, QVariant()});
    }
}

void CloseAllTables(TdmData& dm) { dm.Close(); }

// The pointer does not pass ownership and becomes invalid when the shutdown hook resets the
// module.
TdmData* DataModule() { return g_dataModule.get(); }

void RegisterDataModule() {
    auto& hooks = startupHooks();
    hooks.createDataModule = createDataModule;
    hooks.shutdown.push_back([] { g_dataModule.reset(); });
}

} // namespace kv::core
