#include "core/appsettings.h"
#include "core/mytypes.h"
#include "core/options.h"
#include "core/util.h"
#include "core/xtreg.h"

#include "platform/system/error.h"
#include "platform/system/inifile.h"
#include "platform/system/registry.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::core;
using kv::sys::Hive;
using kv::sys::RegistryKey;
using kv::sys::RegValueType;

class Settings : public ::testing::Test {
protected:
    void SetUp() override { kv::sys::setRegistryRoot(dir.path()); }
    void TearDown() override { kv::sys::setRegistryRoot({}); }
    QTemporaryDir dir;
};

TEST_F(Settings, AMissingStoreGivesTheDefaults) {
    TOption o;
    o.Load();
    EXPECT_TRUE(o.SuccTerminated);
    EXPECT_EQ(o.SearchField, 0);
    EXPECT_EQ(o.OldHistoryIndex, 0);
    EXPECT_FALSE(o.WholeWords);
    EXPECT_FALSE(o.CaseSensitive);
    EXPECT_EQ(o.SearchPlace, 0);
}

TEST_F(Settings, OptionsRoundTripWithTheirTypes) {
    TOption o;
    o.SuccTerminated = false;
    o.WholeWords = true;
    o.SearchPlace = 2;
    o.SearchField = 7;
    o.Save();
    RegistryKey key;
    ASSERT_TRUE(key.open(Hive::CurrentUser, kOptionKeyPath, false));
    EXPECT_EQ(key.valueType("SuccTerminated"), RegValueType::String);
    EXPECT_EQ(key.readString("SuccTerminated"), "False");
    EXPECT_EQ(key.readString("WholeWords"), "True");
    EXPECT_EQ(key.readString("CaseSensitive"), "False");
    EXPECT_EQ(key.valueType("SearchPlace"), RegValueType::Integer);
    EXPECT_EQ(key.readInteger("SearchPlace"), 2);
    EXPECT_EQ(key.readInteger("OldHistoryIndex"), 0);

    TOption back;
    back.Load();
    EXPECT_FALSE(back.SuccTerminated);
    EXPECT_TRUE(back.WholeWords);
    EXPECT_EQ(back.SearchPlace, 2);
    EXPECT_EQ(back.SearchField, 7);

    TOption copy("\\Software\\VOR TEL\\Other");
    copy.Assign(&back);
    EXPECT_EQ(copy.KeyPath, kOptionKeyPath);
    EXPECT_EQ(copy.SearchPlace, 2);
    QObject notAnOption;
    copy.Assign(&notAnOption);
    EXPECT_EQ(copy.SearchPlace, 2);
}

TEST_F(Settings, LoadingKeepsValuesThatAreNotStored) {
    RegistryKey key;
    ASSERT_TRUE(key.open(Hive::CurrentUser, kOptionKeyPath, true));
    key.writeString("CaseSensitive", "True");
    TOption o;
    o.SearchPlace = 1;
    o.Load();
    EXPECT_TRUE(o.CaseSensitive);
    EXPECT_EQ(o.SearchPlace, 1);
    key.writeString("SearchPlace", "2");  // the wrong type: the store's error reaches the caller
    EXPECT_THROW(o.Load(), kv::KvError);
}

TEST_F(Settings, CrashMarker) {
    CreateOption();
    EXPECT_TRUE(Option->SuccTerminated);  // a first start does not rebuild the indexes
    MarkRunStarted();
    RegistryKey key;
    ASSERT_TRUE(key.open(Hive::CurrentUser, kOptionKeyPath, false));
    EXPECT_EQ(key.readString("SuccTerminated"), "False");
    MarkRunEnded();
    EXPECT_EQ(key.readString("SuccTerminated"), "True");
    EXPECT_EQ(key.readString("WholeWords"), "False");
    FreeOption();
}

namespace xtreg_test {
class WithSetAndObject : public QObject {
    Q_OBJECT
public:
    enum Field { Photo = 1, Ipn = 2, PersDoc = 4 };
    Q_DECLARE_FLAGS(Fields, Field)
    Q_FLAG(Fields)
    enum Mode { First, Second };
    Q_ENUM(Mode)
    Q_PROPERTY(Fields Wanted READ wanted WRITE setWanted)
    Q_PROPERTY(Mode Kind MEMBER Kind)
    Q_PROPERTY(double Ratio MEMBER Ratio)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QObject* Inner MEMBER Inner)

    Fields wanted() const { return Wanted; }
    void setWanted(Fields f) { Wanted = f; }
    Fields Wanted = Photo;
    Mode Kind = First;
    double Ratio = 0;
    QString Name;
    QObject* Inner = nullptr;
};
} // namespace xtreg_test
using xtreg_test::WithSetAndObject;

TEST_F(Settings, EveryKindOfProperty) {
    TOption inner;
    inner.SearchPlace = 1;
    WithSetAndObject o;
    o.Wanted = WithSetAndObject::Fields(WithSetAndObject::Photo | WithSetAndObject::PersDoc);
    o.Kind = WithSetAndObject::Second;
    o.Ratio = 2.5;
    o.Name = QStringLiteral("Ім'я");
    o.Inner = &inner;
    SaveObjectToRegistry(o, "\\Software\\VOR TEL\\Test");

    RegistryKey set;
    ASSERT_TRUE(set.open(Hive::CurrentUser, "\\Software\\VOR TEL\\Test\\Wanted", false));
    EXPECT_EQ(set.readInteger("Photo"), 1);
    EXPECT_EQ(set.readInteger("Ipn"), 0);  // every element is written
    EXPECT_EQ(set.readInteger("PersDoc"), 1);
    RegistryKey root;
    ASSERT_TRUE(root.open(Hive::CurrentUser, "\\Software\\VOR TEL\\Test", false));
    EXPECT_EQ(root.readString("Kind"), "Second");
    EXPECT_EQ(root.valueType("Ratio"), RegValueType::Binary);

    TOption inner2;
    WithSetAndObject back;
    back.Inner = &inner2;
    LoadObjectFromRegistry(back, "\\Software\\VOR TEL\\Test");
    EXPECT_EQ(back.Wanted, o.Wanted);
    EXPECT_EQ(back.Kind, WithSetAndObject::Second);
    EXPECT_DOUBLE_EQ(back.Ratio, 2.5);
    EXPECT_EQ(back.Name, o.Name);
    EXPECT_EQ(inner2.SearchPlace, 1);
}

TEST_F(Settings, TitleHeightFromTheMachineKey) {
    Preference.TitleHeight = 7;
    LoadTitleHeight();
    EXPECT_EQ(Preference.TitleHeight, 50);  // created without a value
    EXPECT_TRUE(RegistryKey::keyExists(Hive::LocalMachine, kMachineKeyPath));
    RegistryKey key;
    ASSERT_TRUE(key.open(Hive::LocalMachine, kMachineKeyPath, false));
    key.writeInteger("TitleHeight", 35);
    LoadTitleHeight();
    EXPECT_EQ(Preference.TitleHeight, 35);
}

TEST_F(Settings, IniKeys) {
    SetFolderGlobals(dir.path());
    QDir().mkpath(ImportDir);
    kv::sys::IniFile ini(dir.filePath("kvelor.ini"));
    IniFile = &ini;
    EXPECT_EQ(IniLastImportDir(), ImportDir);
    IniSetLastImportDir(dir.path());
    EXPECT_EQ(IniLastImportDir(), dir.path());
    IniSetLastImportDir(dir.filePath("gone"));
    EXPECT_EQ(IniLastImportDir(), ImportDir);  // a folder that no longer exists
    EXPECT_EQ(IniLastPhotoDir(), "");
    EXPECT_EQ(IniTitleHeight(), 50);
    IniSetTitleHeight(33);
    EXPECT_EQ(IniTitleHeight(), 33);
    EXPECT_TRUE(IniActsStartApp());
    IniSetActsStartApp(false);
    EXPECT_FALSE(IniActsStartApp());
    IniWriteDbVer();
    EXPECT_EQ(ini.readString("PARAM", "dbver"), "1");
    IniFile = nullptr;
}

#include "options_test.moc"
