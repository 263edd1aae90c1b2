#include "wiring.h"

#include "acts/frmActs.h"
#include "core/appsettings.h"
#include "core/mainservices.h"
#include "core/dmudata.h"
#include "core/mytypes.h"
#include "core/preferences.h"
#include "core/util.h"
#include "crypto/records/sign_requests.h"
#include "exchange/cleaner.h"
#include "exchange/frmImportPack.h"
#include "exchange/imports/frmImportOld.h"
#include "core/packagereceipt.h"
#include "exchange/datapath/frmDataPath.h"
#include "core/mainformservices.h"
#include "exchange/frmNewPack.h"
#include "exchange/imports/textimport.h"
#include "exchange/imports/frmImportDOS.h"
#include "platform/system/messages.h"
#include "exchange/packnumber.h"
#include "requests/gates.h"
#include "hierarchy/tree/frmTree.h"
#include "hierarchy/firststart.h"
#include "requests/broadcasts.h"
#include "hierarchy/zaklad/frmZakladList.h"
#include "hierarchy/nodes/frmNodeProps.h"
#include "requests/changeblocks.h"
#include "requests/photocodec.h"
#include "requests/photos/photos.h"
#include "requests/filters/LongStud.h"
#include "requests/filters/SerchRes.h"
#include "requests/filters/frmSearchAnketa.h"
#include "requests/texts/anketatext.h"
#include "reports/requestprint.h"
#include "requests/window/frmRequest.h"
#include "requests/window/requestwindowhooks.h"
#include "hierarchy/tree/treehooks.h"
#include "reports/stats/PreStatistic.h"
#include "reports/stats/blankreport.h"
#include "reports/stats/frmStatistic.h"
#include "reports/stats/nondata.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace kv::app {

namespace {
// The questionnaire version an extension row shows: the newest of its id in the block's request.
bool sourceOf(const QString& anketaId, const kv::requests::VersionKey& block, QSqlRecord& source, QVariant& photo) {
    if (!kv::core::dmData) return false;
    QSqlQuery q = kv::core::dmData->dbKVELOR.exec(
        QStringLiteral("select * from Anketa where Anketa_id=:Id and Request_id=:Rid order by Update_id desc, Update_time desc limit 1"),
        {{QStringLiteral("Id"), anketaId}, {QStringLiteral("Rid"), block.requestId}});
    if (!q.next()) return false;
    source = q.record();
    photo = source.value(QStringLiteral("Photo"));
    return true;
}
} // namespace

void ClearBase(QWidget* mainWindow, const CleanerRunner& run) {
    run(kv::core::AppDir + QStringLiteral("/Backup"), kv::core::ImportWorkDir, mainWindow);
    if (auto* tree = kv::hierarchy::fmTree) tree->RebuildRequestList(tree->DodUmova(), tree->CurRequestId());
}

void ConnectWindows() {
    using namespace kv::requests;
    // The request operations take versions out of the package the exchange composes.
    SetNewPackNumberSource(&kv::exchange::CurrentNewPackNumber);
    kv::exchange::RegisterPackForming();
    kv::exchange::datapath::RegisterDataPath();
    kv::hierarchy::RegisterFirstStart();
    // The institution list (main menu, request window) and the structure dialog (requisites dialog).
    kv::hierarchy::RegisterZakladWindows();
    kv::exchange::RegisterImportPack();
    kv::hierarchy::RegisterNodesWindows();
    // A merge rebuilds the node tree of the open nodes and operators window.
    kv::exchange::nodeTreeRefreshHook() = [] {
        if (kv::hierarchy::fmNodeProps) kv::hierarchy::fmNodeProps->LoadNodes();
    };
    kv::core::mainFormHooks().importText = [](QWidget* parent, const QString& file) {
        kv::exchange::imports::ImportFromTextFile(file, parent);
    };
    // The DOS-era import reports its completion only when the wizard ended with OK.
    kv::exchange::imports::RegisterDosImport();
    kv::core::mainFormHooks().importDos = [](QWidget* parent, const QString& file) {
        if (kv::exchange::imports::ImportDosWindow().StartDOSImport(file))
            kv::sys::showInfo(parent, QStringLiteral("Імпортування даних завершено"));
    };
    auto& h = requestWindowHooks();
    h.printDiplRequest = kv::reports::PrintDiplRequest;
    h.printCertRequest = kv::reports::PrintCertRequest;
    h.signRequest = [](const VersionKey& block) {
        kv::crypto::records::SignRequest(block.requestId, block.updateId, true, block.updateTime);
    };
    // The export writes the window's list as it stands: its filter, its order, its cancelled view.
    h.exportText = [](QWidget* parent, const VersionKey& block) {
        auto* window = qobject_cast<TfmRequest*>(parent);
        texts::ExportAnketsText(block.requestId, parent, window ? &window->AnketaList() : nullptr);
    };
    // After an import every window that shows the request's questionnaires is refreshed.
    h.importText = [](QWidget* parent, const VersionKey& block) {
        if (texts::ImportAnketsText(block.requestId, parent)) RefreshAllRequestCont(block.requestId, nullptr);
    };
    h.anketaFilter = [](QWidget*, int okr, std::optional<kv::core::TAnketaFilter>& filter) {
        auto* dialog = filters::fmSearchAnketa;
        if (!dialog) return false;
        dialog->AnketaOkr = okr;
        dialog->CurrentFilter = filter ? &*filter : nullptr;
        if (dialog->exec() != QDialog::Accepted) return false;
        filter = *dialog->GetAnketaFilter();
        return true;
    };
    h.addLongStud = [](QWidget* parent, const VersionKey& block) {
        filters::TfrmLongStudEdit editor(parent);
        return editor.AddLongStud(block, nullptr, nullptr);
    };
    h.zminLongStud = [](QWidget* parent, const QString& anketaId, const VersionKey& block, bool editable) {
        QSqlRecord source;
        QVariant photo;
        if (!sourceOf(anketaId, block, source, photo)) return false;
        filters::TfrmLongStudEdit editor(parent);
        editor.Editable = editable;
        return editor.ZminLongStud(anketaId, block, source, photo, nullptr, nullptr);
    };
    h.photoGallery = [](QWidget* parent, const QString& requestId) { ShowGallery(requestId, parent); };
    h.viewPhoto = [](QWidget*, const QImage& picture) { ShowPhoto(picture); };
    h.editPhoto = [](QWidget*, const QString& personName, const QByteArray& current) -> std::optional<QByteArray> {
        QByteArray jpeg = current;
        if (!EditPhoto(jpeg, personName)) return std::nullopt;
        return jpeg;
    };
    // Every choice of "Ієрархія даних" opens a new tree.
    kv::core::mainServices().createTree = [](QWidget* parent) { return kv::hierarchy::CreateTree(parent); };
    kv::core::mainServices().clearBase = [](QWidget* mainWindow) {
        ClearBase(mainWindow, [](const QString& backup, const QString& temp, QWidget* parent) {
            kv::exchange::RunCleaner(backup, temp, parent);
        });
    };
    // The older product's zip, unpacked by the main window: the wizard answers whether it took it in.
    kv::exchange::imports::RegisterImportOld();
    kv::core::startOldImportHook() = [](QWidget*, const QString& workDir) {
        return kv::core::dmData && kv::exchange::imports::ImportOldWizard().StartOldImport(*kv::core::dmData, workDir);
    };
    kv::core::mainServices().showActRequest = [](QWidget* mainWindow) { kv::acts::ShowActRequest(mainWindow); };
    filters::searchResultHooks().showPhoto = [](const QImage& picture) { ShowPhoto(picture); };
    // The tree's statistics and blank-forms items: the period dialog for the node's kind, then the report.
    auto askPeriod = [](QWidget* parent, int kind, kv::reports::stats::PreStatisticValues& values) {
        kv::reports::stats::TfrmPreStatistic dialog(parent);
        if (kv::reports::stats::ShowPreStatistic(dialog, kind) != QDialog::Accepted) return false;
        values = dialog.values();
        return true;
    };
    auto& tree = kv::hierarchy::treeReportHooks();
    tree.regionSchoolStatistics = [askPeriod](QWidget* parent, int kind, const QString& regionId) {
        kv::reports::stats::PreStatisticValues values;
        if (askPeriod(parent, kind, values)) kv::reports::stats::TfrmRegionRegion{}.ShowReport(regionId, values, parent);
    };
    tree.districtSchoolStatistics = [askPeriod](QWidget* parent, int kind, const QString& regionId, const QString& districtId) {
        kv::reports::stats::PreStatisticValues values;
        if (!askPeriod(parent, kind, values)) return;
        if (districtId.isEmpty()) kv::reports::stats::TfrmRegionDistr{}.ShowReport(regionId, values, parent);
        else kv::reports::stats::TfrmDistrict{}.ShowReport(regionId, districtId, values, parent);
    };
    tree.ptuStatistics = [askPeriod](QWidget* parent, int kind, const QString& regionId) {
        kv::reports::stats::PreStatisticValues values;
        if (askPeriod(parent, kind, values)) kv::reports::stats::TfrmPtuStatist{}.ShowReport(regionId, values, parent);
    };
    tree.blankReport = [askPeriod](QWidget* parent, int kind, int schoolId) {
        kv::reports::stats::PreStatisticValues values;
        if (askPeriod(parent, kind, values)) kv::reports::stats::TfrmBlankReport{}.ShowReport(schoolId, values.dateFrom, values.dateTo, parent);
    };
    h.nonDataOptions = [](QWidget* parent) { return kv::reports::stats::ShowNonDataOptions(parent); };
    h.nonDataReport = [](QWidget* parent, const QString& requestId) {
        kv::reports::stats::ShowNonDataReport(parent, requestId);
    };
    h.showPreferences = [](QWidget* parent) {
        kv::core::ShowPreferences(parent);
        if (kv::core::IniFile) kv::core::IniSetTitleHeight(kv::core::Preference.TitleHeight);
    };
}

} // namespace kv::app
