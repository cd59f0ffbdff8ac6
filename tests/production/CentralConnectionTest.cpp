// SPDX-License-Identifier: GPL-3.0-or-later
// The connection to the central record against a real PostgreSQL server: every way libpq takes its
// settings, a password that never shows, and a hung server that only costs the deadline.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "production/CentralConnection.h"
#include "tests/support/Ok.h"
#include "tests/support/PgServer.h"

namespace kvqor::production {
namespace {

using namespace std::chrono_literals;
using kvqor::test::Ok;
using kvqor::test::PgServer;
using kvqor::test::Why;

// Every printed text in these tests is searched for this string.
constexpr const char* kPassword = "Sekr3t-pw";

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // Keeps any earlier value so the destructor can restore it, or unset the variable when there
    // was none. name_ keeps only the pointer, so the name must outlive the object.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class CentralConnectionTest : public ::testing::Test {
protected:
    // pg_hba.conf is read top down, so station must give a SCRAM password while every other local
    // role is trusted. Reload makes the new rules take effect.
    static void SetUpTestSuite() {
        server_ = new PgServer();
        // A role that must give its password, beside the trusted superuser.
        server_->Query("CREATE ROLE station LOGIN PASSWORD '" + std::string(kPassword) + "'");
        server_->WriteConfig("pg_hba.conf",
                             "local all station scram-sha-256\n"
                             "local all all trust\n");
        server_->Reload();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // host is the server's folder, so libpq connects through the Unix socket there, not over TCP.
    static std::string StationInfo(const std::string& password) {
        return "host=" + server_->Folder() + " port=5432 dbname=postgres user=station password=" + password;
    }
    static std::string CurrentUser(CentralConnection& c) {
        auto rows = c.Exec("SELECT current_user");
        return rows && rows->Count() == 1 ? rows->Text(0, 0) : Why(rows);
    }

    // One server is shared by every test in the suite, so a test that stops or freezes it must
    // start or thaw it again.
    static PgServer* server_;
};

PgServer* CentralConnectionTest::server_ = nullptr;

TEST_F(CentralConnectionTest, EveryFormOfConnectionStringReachesTheServer) {
    const std::string dir = server_->Folder();
    struct Case {
        std::string name;
        std::string conninfo;
        std::vector<std::pair<const char*, std::string>> env;
    };
    // The Environment case leaves host, port and user to the PG variables; the last case takes the
    // password only from PGPASSWORD.
    const Case cases[] = {
        {"KeyValue", server_->ConnInfo(), {}},
        {"Uri", "postgresql://kvqor@/postgres?host=" + dir + "&port=5432", {}},
        {"Environment", "dbname=postgres", {{"PGHOST", dir}, {"PGPORT", "5432"}, {"PGUSER", "kvqor"}}},
        {"PasswordInString", StationInfo(kPassword), {}},
        {"PasswordFromEnvironment",
         "host=" + dir + " port=5432 dbname=postgres user=station",
         {{"PGPASSWORD", kPassword}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These variables are set for one case and restored when the vector is destroyed at the
        // end of the iteration.
        std::vector<std::unique_ptr<ScopedEnv>> env;
        for (const auto& [name, value] : c.env)
            env.push_back(std::make_unique<ScopedEnv>(name, value));
        CentralConnection connection;
        ASSERT_TRUE(Ok(connection.Connect(c.conninfo)));
        EXPECT_FALSE(CurrentUser(connection).empty());
        // Shown() is the printable form of the settings, and it must not carry the password in any
        // of the forms.
        EXPECT_EQ(connection.Shown().find(kPassword), std::string::npos) << connection.Shown();
    }
}

TEST_F(CentralConnectionTest, PasswordFileIsReadAsByPsql) {
    const std::string passFile = server_->Folder() + "/pgpass";
    {
        std::ofstream out(passFile);
        // A line of the form host:port:database:user:password.
        out << server_->Folder() << ":5432:postgres:station:" << kPassword << "\n";
    }
    ::chmod(passFile.c_str(), 0600);
    ScopedEnv env("PGPASSFILE", passFile);
    CentralConnection connection;
    ASSERT_TRUE(
        Ok(connection.Connect("host=" + server_->Folder() + " port=5432 dbname=postgres user=station")));
    EXPECT_EQ(CurrentUser(connection), "station");
}

TEST_F(CentralConnectionTest, PasswordNeverShowsInWhatIsPrinted) {
    const std::string wrong = "Wr0ng-pw";
    CentralConnection connection;
    // A refused login must still name the password field, masked as eight asterisks, while the
    // wrong password itself never appears.
    const std::string refused = Why(connection.Connect(StationInfo(wrong)));
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.find(wrong), std::string::npos) << refused;
    EXPECT_NE(refused.find("password=********"), std::string::npos) << refused;

    struct Case {
        std::string conninfo;
        std::string secret;
    };
    const Case cases[] = {
        {"host=h user=u password=" + wrong, wrong},
        {"postgresql://u:" + wrong + "@h/line", wrong},
        {"host=h password='two words'", "two words"},
        // Unreadable strings: libpq's reason quotes the piece it stumbled on.
        {"host=h password='Unclos3d-pw", "Unclos3d-pw"},
        {"host=h password " + wrong, wrong},
        {"postgresql://u:" + wrong + "@h/line?nonsense=1", wrong},
    };
    // Both MaskedConnInfo and a real Connect's reason are checked. The 200 ms deadline keeps the
    // attempts to the host h from waiting long.
    for (const Case& c : cases) {
        const auto masked = MaskedConnInfo(c.conninfo);
        const std::string shown = masked ? *masked : masked.Failure().message;
        EXPECT_EQ(shown.find(c.secret), std::string::npos) << shown;
        CentralConnection other;
        const std::string why = Why(other.Connect(c.conninfo, 200ms));
        EXPECT_EQ(why.find(c.secret), std::string::npos) << why;
    }
}

// While the server is frozen, a new connection and a query on an open one must both end with
// timed_out, and the query also leaves its connection closed.
TEST_F(CentralConnectionTest, HungServerCostsOnlyTheDeadline) {
    CentralConnection connected;
    ASSERT_TRUE(Ok(connected.Connect(server_->ConnInfo())));
    server_->Freeze();
    CentralConnection fresh;
    const auto connect = fresh.Connect(server_->ConnInfo(), 300ms);
    const auto query = connected.Exec("SELECT 1", {}, 300ms);
    // A long deadline cut short from another thread, as a station that is closing does.
    CentralConnection third;
    // After 100 ms of a 60 s deadline, Interrupt from this thread must end the third Connect with
    // operation_canceled.
    std::thread interrupt([&] {
        std::this_thread::sleep_for(100ms);
        third.Interrupt();
    });
    const auto interrupted = third.Connect(server_->ConnInfo(), 60s);
    interrupt.join();
    // The server is thawed before any ASSERT, since a failed ASSERT returns at once and would
    // leave it frozen for the later tests.
    server_->Thaw();

    ASSERT_FALSE(connect);
    EXPECT_EQ(connect.Failure().code, std::errc::timed_out);
    ASSERT_FALSE(query);
    EXPECT_EQ(query.Failure().code, std::errc::timed_out);
    EXPECT_FALSE(connected.Connected());
    ASSERT_FALSE(interrupted);
    EXPECT_EQ(interrupted.Failure().code, std::errc::operation_canceled);

    // The interrupt is cleared before the same object connects again.
    third.ClearInterrupt();
    ASSERT_TRUE(Ok(third.Connect(server_->ConnInfo())));
    EXPECT_EQ(CurrentUser(third), "kvqor");
}

TEST_F(CentralConnectionTest, ServerErrorsAndStoppedServerAreReported) {
    CentralConnection connection;
    ASSERT_TRUE(Ok(connection.Connect(server_->ConnInfo())));
    EXPECT_NE(Why(connection.Exec("SELECT * FROM no_such_table")).find("no_such_table"), std::string::npos);
    // std::nullopt goes as SQL NULL. Trace: "41" plus 1 gives "42", and the boolean comes back as
    // the text "t".
    auto rows = connection.Exec("SELECT $1::int + 1, $2::text IS NULL", {"41", std::nullopt});
    ASSERT_TRUE(Ok(rows));
    EXPECT_EQ(rows->Text(0, 0), "42");
    EXPECT_EQ(rows->Text(0, 1), "t");

    // After an immediate stop, a query on the old connection and a new Connect within 1 s both
    // fail. After Start, the same object must connect again.
    server_->Stop("immediate");
    EXPECT_FALSE(connection.Exec("SELECT 1"));
    EXPECT_FALSE(connection.Connect(server_->ConnInfo(), 1s));
    server_->Start();
    ASSERT_TRUE(Ok(connection.Connect(server_->ConnInfo())));
    EXPECT_EQ(CurrentUser(connection), "kvqor");
}

}  // namespace
}  // namespace kvqor::production
