#include "platform/system/error.h"
#include "platform/system/registry.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::sys;

class Registry : public ::testing::Test {
protected:
    void SetUp() override { setRegistryRoot(dir.path()); }
    void TearDown() override { setRegistryRoot({}); }
    QTemporaryDir dir;
};

TEST_F(Registry, ValuesKeepTheirTypes) {
    RegistryKey key;
    ASSERT_TRUE(key.open(Hive::CurrentUser, "\\Software\\VOR TEL\\KVELOR", true));
    key.writeString("SuccTerminated", "True");
    key.writeString("Quote", "a \"b\" \\ c\nd");
    key.writeInteger("SearchPlace", 2);
    key.writeInteger("Negative", -5);
    key.writeString("Digits", "42");
    key.writeBinary("Blob", QByteArray("\x00\x01\xFF", 3));

    RegistryKey again;
    ASSERT_TRUE(again.open(Hive::CurrentUser, "\\Software\\VOR TEL\\KVELOR", false));
    EXPECT_EQ(again.valueType("SuccTerminated"), RegValueType::String);
    EXPECT_EQ(again.readString("SuccTerminated"), "True");
    EXPECT_EQ(again.readString("Quote"), "a \"b\" \\ c\nd");
    EXPECT_EQ(again.valueType("SearchPlace"), RegValueType::Integer);
    EXPECT_EQ(again.readInteger("SearchPlace"), 2);
    EXPECT_EQ(again.readInteger("Negative"), -5);
    EXPECT_EQ(again.valueType("Digits"), RegValueType::String);  // a string of digits stays a string
    EXPECT_EQ(again.readBinary("Blob"), QByteArray("\x00\x01\xFF", 3));
    EXPECT_THROW(again.readInteger("Digits"), kv::KvError);
    EXPECT_THROW(again.readString("SearchPlace"), kv::KvError);
    EXPECT_EQ(again.valueType("Missing"), RegValueType::None);
}

TEST_F(Registry, KeysAndSubkeysAndScopes) {
    EXPECT_FALSE(RegistryKey::keyExists(Hive::CurrentUser, "\\Software\\VOR TEL\\KVELOR"));
    RegistryKey acts;
    EXPECT_FALSE(acts.open(Hive::CurrentUser, "\\Software\\VOR TEL\\KVELOR\\Acts\\InfoTo", false));
    ASSERT_TRUE(acts.open(Hive::CurrentUser, "\\Software\\VOR TEL\\KVELOR\\Acts\\InfoTo", true));
    EXPECT_TRUE(RegistryKey::keyExists(Hive::CurrentUser, "\\Software\\VOR TEL\\KVELOR\\Acts\\InfoTo"));
    EXPECT_TRUE(RegistryKey::keyExists(Hive::CurrentUser, "\\Software\\VOR TEL\\KVELOR"));
    acts.writeString("DirPib", QStringLiteral("Іваненко"));
    RegistryKey root;
    ASSERT_TRUE(root.open(Hive::CurrentUser, "\\Software\\VOR TEL\\KVELOR", false));
    EXPECT_EQ(root.subKeys(), QStringList{"Acts"});
    EXPECT_TRUE(root.valueNames().isEmpty());

    // The machine hive is a store of its own.
    EXPECT_FALSE(RegistryKey::keyExists(Hive::LocalMachine, "\\Software\\VOR TEL\\KVELOR"));
    RegistryKey machine;
    ASSERT_TRUE(machine.open(Hive::LocalMachine, "\\Software\\Solvar\\Tovrilex", true));
    machine.writeInteger("TitleHeight", 40);
    RegistryKey m2;
    ASSERT_TRUE(m2.open(Hive::LocalMachine, "\\Software\\Solvar\\Tovrilex", false));
    EXPECT_EQ(m2.readInteger("TitleHeight"), 40);

    RegistryKey bad;
    EXPECT_FALSE(bad.open(Hive::CurrentUser, "\\Software", true));
}
