// Connecting to the office: strings refused before anything is sent, and
// the failures of a connection told apart (the network, the login, TLS).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "tests/office/office_fixture.h"

namespace office_testing {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A folder where no server listens.
class EmptyFolder {
public:
    EmptyFolder() {
        std::string pattern = "/tmp/leverans-nobody-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~EmptyFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    EmptyFolder(const EmptyFolder&) = delete;
    EmptyFolder& operator=(const EmptyFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A TCP port on 127.0.0.1 that takes connections into its queue and never
// says a word; or, closed, one where nothing listens.
class SilentPort {
public:
    explicit SilentPort(bool listening) {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no free port on 127.0.0.1";
        port_ = ntohs(address.sin_port);
        if (listening) {
            ::listen(socket_, 8);
        } else {
            ::close(socket_);
            socket_ = -1;
        }
    }
    ~SilentPort() {
        if (socket_ >= 0) ::close(socket_);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int Port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// An environment variable set for a test, as it was after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* was = std::getenv(name)) was_ = was;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() { was_ ? ::setenv(name_, was_->c_str(), 1) : ::unsetenv(name_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> was_;
};

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

// A connection's settings as libpq uses them.
std::map<std::string, std::string> SettingsOf(const office::pq::Connection& conn) {
    std::map<std::string, std::string> settings;
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfo(conn.handle()),
                                                                         PQconninfoFree);
    for (const PQconninfoOption* option = options.get(); option && option->keyword; ++option)
        if (option->val) settings[option->keyword] = option->val;
    return settings;
}

using Connection = OfficeTest;

TEST_F(Connection, AStringHoldingAPasswordIsRefusedBeforeConnecting) {
    const EmptyFolder nobody;  // had it been tried, it would be unreachable
    const std::string& host = nobody.Path();
    for (const std::string& conninfo :
         {"host=" + host + " dbname=leverans user=kontor password=hemligt",
          "host=" + host + " dbname=leverans password='hemligt ord'",
          "postgresql://kontor:hemligt@/leverans?host=" + host,
          "postgresql:///leverans?host=" + host + "&password=hemligt"}) {
        SCOPED_TRACE(conninfo);
        const auto refused = Thrown<office::BadConnectionString>(
            [&conninfo] { office::pq::Connection::Open(conninfo); });
        const std::string message = refused.what();
        EXPECT_TRUE(Contains(message, "innehåller ett lösenord")) << message;
        for (const char* place : {"~/.pgpass", "PGPASSFILE", "service=", "klientcertifikat"})
            EXPECT_TRUE(Contains(message, place)) << place;
        EXPECT_FALSE(Contains(message + refused.detail(), "hemligt"));
    }
    // An empty password is no password.
    EXPECT_THROW(office::pq::Connection::Open("host=" + host + " dbname=leverans password="),
                 office::Unreachable);
}

TEST_F(Connection, AStringLibpqCannotReadSaysWhereAndWhy) {
    struct Case {
        const char* conninfo;
        const char* cause;
    };
    const Case cases[] = {
        {"host=kontor port", "\"=\" saknas efter \"port\""},
        {"host='kontor dbname=leverans", "ett värde inom apostrofer avslutas aldrig"},
        {"host=kontor färg=blå", "okänd inställning \"färg\""},
        {"postgresql://[::1]x/leverans",
         "oväntat tecken \"x\" på position 19 i URI:n (\":\" eller \"/\" väntades)"},
        {"postgresql://kontor/leverans?färg=blå", "okänd parameter \"färg\" i URI:n"},
        {"postgresql://kontor/leverans?ssl", "\"=\" saknas i en parameter i URI:n"},
        {"postgresql://kontor:hem%zzligt@kontor/leverans", "en %-kod i URI:n är felaktig"},
        {"postgresql://kontor:hemligt@[::1/leverans", "\"]\" saknas efter IPv6-adressen i URI:n"},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.conninfo);
        const auto refused = Thrown<office::BadConnectionString>(
            [&bad] { office::pq::Connection::Open(bad.conninfo); });
        EXPECT_EQ(std::string(refused.what()),
                  std::string("anslutningen kan inte läsas: ") + bad.cause);
        EXPECT_FALSE(Contains(refused.detail(), "hemligt")) << refused.detail();
    }
}

TEST_F(Connection, FailuresAreToldApart) {
    ::setenv("PGPASSFILE", "/nonexistent/pgpass", 1);  // no password from anywhere
    const EmptyFolder nobody;
    const SilentPort closed(false);
    enum class Kind { Unreachable, LoginRefused, BadString };
    struct Case {
        std::string conninfo;
        Kind kind;
        std::string message;
    };
    const std::string where = "(uttaget " + cluster->SocketFolder() + "/.s.PGSQL." +
                              std::to_string(cluster->Port()) + ")";
    const std::vector<Case> cases{
        {"host=" + nobody.Path() + " dbname=leverans", Kind::Unreachable,
         "kontorets databasserver kan inte nås (uttaget " + nobody.Path() +
             "/.s.PGSQL.5432): den svarar inte, tar inte emot anslutningar eller värden är "
             "okänd. Kontrollera anslutningen och nätet och försök igen"},
        {"host=127.0.0.1 port=" + std::to_string(closed.Port()) + " dbname=leverans",
         Kind::Unreachable,
         "kontorets databasserver kan inte nås (värden 127.0.0.1, port " +
             std::to_string(closed.Port()) +
             "): den svarar inte, tar inte emot anslutningar eller värden är okänd. Kontrollera "
             "anslutningen och nätet och försök igen"},
        {Conninfo("ingen_sadan"), Kind::LoginRefused,
         "kontorets databasserver " + where + " nekade inloggningen som rollen \"ingen_sadan\""},
        {Conninfo("ingen_inloggning"), Kind::LoginRefused,
         "kontorets databasserver " + where +
             " nekade inloggningen som rollen \"ingen_inloggning\""},
        {cluster->ConnectionString("kontor", "saknas"), Kind::LoginRefused,
         "databasen \"saknas\" finns inte på kontorets databasserver " + where},
        {Conninfo("needs_password"), Kind::LoginRefused,
         "kontorets databasserver " + where +
             " kräver ett lösenord för rollen \"needs_password\" och inget hittades. Lägg "
             "lösenordet i ~/.pgpass (eller filen som PGPASSFILE anger) eller en tjänstefil "
             "(service=...), eller logga in med ett klientcertifikat"},
        {Conninfo("kontor") + " sslmode=fel", Kind::BadString,
         "anslutningen har en inställning som libpq inte godtar"},
    };
    for (const Case& failing : cases) {
        SCOPED_TRACE(failing.conninfo);
        try {
            office::pq::Connection::Open(failing.conninfo);
            ADD_FAILURE() << "connected";
        } catch (const office::Unreachable& e) {
            EXPECT_EQ(failing.kind, Kind::Unreachable) << e.what();
            EXPECT_EQ(e.what(), failing.message);
        } catch (const office::LoginRefused& e) {
            EXPECT_EQ(failing.kind, Kind::LoginRefused) << e.what();
            EXPECT_EQ(e.what(), failing.message);
            EXPECT_FALSE(Contains(e.detail(), "LOCATION:")) << e.detail();
        } catch (const office::BadConnectionString& e) {
            EXPECT_EQ(failing.kind, Kind::BadString) << e.what();
            EXPECT_EQ(e.what(), failing.message);
        }
    }
    ::unsetenv("PGPASSFILE");
}

TEST_F(Connection, SettingsThatCannotWorkAreRefusedBeforeConnecting) {
    const EmptyFolder nobody;
    const std::string services = nobody.Path() + "/pg_service.conf";
    WriteFile(services, "[bageri]\nhost=" + nobody.Path() + "\n");
    struct Case {
        std::string conninfo;
        std::string serviceFile;
        std::string message;
    };
    const std::vector<Case> cases{
        {"host=" + nobody.Path() + " sslcert=bil.crt sslkey=bil.key sslpassword=hemligt", services,
         "anslutningen innehåller lösenordet till klientcertifikatets nyckel (sslpassword), och "
         "där syns det för andra (i processlistan och skalets historik). Lägg det i en tjänstefil "
         "(service=...) eller använd en nyckel utan lösenord, och ta bort det ur anslutningen"},
        {"service=okand", services,
         "anslutningens tjänst \"okand\" finns inte i tjänstefilen \"" + services +
             "\" eller i systemets pg_service.conf, eller filen har ett fel"},
        {"service=bageri", nobody.Path() + "/saknas.conf",
         "tjänstefilen \"" + nobody.Path() +
             "/saknas.conf\" som PGSERVICEFILE anger finns inte eller kan inte läsas, så "
             "anslutningens tjänst \"bageri\" kan inte slås upp"},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.conninfo);
        const ScopedEnvironment file("PGSERVICEFILE", bad.serviceFile);
        const auto refused = Thrown<office::BadConnectionString>(
            [&bad] { office::pq::Connection::Open(bad.conninfo); });
        EXPECT_EQ(refused.what(), bad.message);
        EXPECT_FALSE(Contains(refused.detail(), "hemligt"));
    }
}

// The connection's own settings, from its string or a service file, win;
// ours fill the rest.
TEST_F(Connection, OurSettingsFillWhatTheConnectionLeavesOut) {
    const EmptyFolder folder;
    const std::string services = folder.Path() + "/pg_service.conf";
    WriteFile(services, "[kontoret]\nhost=" + cluster->SocketFolder() +
                            "\nport=" + std::to_string(cluster->Port()) + "\ndbname=" + database +
                            "\nuser=kontor\nkeepalives_count=9\napplication_name=kassa\n");
    const ScopedEnvironment file("PGSERVICEFILE", services);
    using Settings = std::map<std::string, std::string>;
    const Settings ours{
        {"application_name", "leverans"}, {"connect_timeout", "5"},     {"keepalives", "1"},
        {"keepalives_idle", "20"},        {"keepalives_interval", "5"}, {"keepalives_count", "3"},
        {"tcp_user_timeout", "20000"},    {"client_encoding", "UTF8"}};
    const auto With = [&ours](const Settings& changed) {
        Settings settings = ours;
        for (const auto& [keyword, value] : changed) settings[keyword] = value;
        return settings;
    };
    const std::pair<std::string, Settings> cases[] = {
        {Conninfo("kontor"), ours},
        {Conninfo("kontor") + " keepalives_idle=7 connect_timeout=9 application_name=annan",
         With({{"keepalives_idle", "7"}, {"connect_timeout", "9"}, {"application_name", "annan"}})},
        {"service=kontoret", With({{"keepalives_count", "9"}, {"application_name", "kassa"}})},
    };
    for (const auto& [conninfo, expected] : cases) {
        SCOPED_TRACE(conninfo);
        const Settings used = SettingsOf(office::pq::Connection::Open(conninfo));
        for (const auto& [keyword, value] : expected) EXPECT_EQ(used.at(keyword), value) << keyword;
    }
}

TEST_F(Connection, AServerThatNeverAnswersTimesOutAsTheSettingsSay) {
    const SilentPort silent(true);
    const EmptyFolder folder;
    const std::string services = folder.Path() + "/pg_service.conf";
    const std::string server = "host=127.0.0.1 port=" + std::to_string(silent.Port());
    WriteFile(services, "[tyst]\nhost=127.0.0.1\nport=" + std::to_string(silent.Port()) +
                            "\nconnect_timeout=2\n");
    const ScopedEnvironment file("PGSERVICEFILE", services);
    for (const std::string& conninfo :
         {server + " dbname=leverans connect_timeout=2 sslmode=disable",
          std::string("service=tyst dbname=leverans")}) {
        SCOPED_TRACE(conninfo);
        const auto start = std::chrono::steady_clock::now();
        const auto waited =
            Thrown<office::Unreachable>([&conninfo] { office::pq::Connection::Open(conninfo); });
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(std::string(waited.what()),
                  "kontorets databasserver (värden 127.0.0.1, port " +
                      std::to_string(silent.Port()) +
                      ") svarade inte inom 2 sekunder. Kontrollera anslutningen och nätet och "
                      "försök igen");
        EXPECT_GE(took, std::chrono::milliseconds(1900));
        EXPECT_LT(took, std::chrono::seconds(4));
    }
}

// A statement the server gives up on (statement_timeout, lock_timeout) is
// worth trying again, as the office was only busy.
TEST_F(Connection, ServerTimeoutsAreWorthTryingAgain) {
    office::pq::Connection holder = Office();
    holder.Execute("CREATE TABLE lasta (n int); INSERT INTO lasta VALUES (1)");
    office::pq::Transaction locked(holder);
    holder.Execute("SELECT * FROM lasta FOR UPDATE");
    struct Case {
        const char* setting;
        const char* statement;
        const char* sqlstate;
    };
    const Case cases[] = {
        {"SET statement_timeout = '1ms'", "SELECT pg_sleep(1)", "57014"},
        {"SET lock_timeout = '1ms'", "SELECT * FROM lasta FOR UPDATE", "55P03"},
        {"SELECT 1", "SELECT * FROM lasta FOR UPDATE NOWAIT", "55P03"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.statement);
        office::pq::Connection conn = Office();
        conn.Execute(one.setting);
        const auto busy = Thrown<office::Unreachable>([&conn, &one] { conn.Exec(one.statement); });
        EXPECT_EQ(std::string(busy.what()),
                  "kontorets databasserver hann inte med det som efterfrågades, eller väntade för "
                  "länge på annat arbete; försök igen senare");
        EXPECT_EQ(busy.sqlstate(), one.sqlstate);
    }
}

TEST_F(Connection, TheProgramIsNamedAndNamesAreUtf8) {
    office::pq::Connection office = Office();
    EXPECT_EQ(office.Exec("SELECT current_setting('application_name')").Text(0, 0), "leverans");
    EXPECT_EQ(office.Exec("SELECT $1::text", {office::pq::Param::Text("Jätterasker")}).Text(0, 0),
              "Jätterasker");
}

// TLS with verify-full, against a cluster of its own that takes TLS only.
class Tls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ClusterSetup setup;
        setup.tls = true;
        cluster_ = std::make_unique<Cluster>(setup);
        otherCa_ = MakeCertificateAuthority(cluster_->Folder(), "other");
    }
    static void TearDownTestSuite() { cluster_.reset(); }

    static std::string Over(const std::string& host, const std::string& settings) {
        return "host=" + host + " hostaddr=127.0.0.1 port=" + std::to_string(cluster_->Port()) +
               " dbname=postgres user=postgres " + settings;
    }

    static std::unique_ptr<Cluster> cluster_;
    static std::string otherCa_;
};

std::unique_ptr<Cluster> Tls::cluster_;
std::string Tls::otherCa_;

TEST_F(Tls, VerifyFullWithTheOfficesCaConnects) {
    office::pq::Connection conn = office::pq::Connection::Open(
        Over("localhost", "sslmode=verify-full sslrootcert=" + cluster_->CaFile()));
    EXPECT_EQ(PQsslInUse(conn.handle()), 1);
    EXPECT_EQ(conn.Exec("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()").Text(0, 0),
              "t");
}

TEST_F(Tls, ACertificateThatDoesNotVerifyIsATlsFailure) {
    struct Case {
        std::string conninfo;
        const char* libpqSays;
    };
    const std::vector<Case> cases{
        {Over("localhost", "sslmode=verify-full sslrootcert=" + otherCa_),
         "certificate verify failed"},
        {Over("127.0.0.1", "sslmode=verify-full sslrootcert=" + cluster_->CaFile()),
         "does not match host name"},
        {Over("localhost", "sslmode=verify-full sslrootcert=/nonexistent/ca.crt"),
         "does not exist"},
    };
    for (const Case& failing : cases) {
        SCOPED_TRACE(failing.conninfo);
        const auto refused = Thrown<office::TlsFailure>(
            [&failing] { office::pq::Connection::Open(failing.conninfo); });
        EXPECT_TRUE(Contains(refused.what(), "den krypterade förbindelsen (TLS)"))
            << refused.what();
        EXPECT_TRUE(Contains(refused.detail(), failing.libpqSays)) << refused.detail();
    }
    // Without TLS this server lets no one in.
    EXPECT_THROW(office::pq::Connection::Open(Over("localhost", "sslmode=disable")),
                 office::LoginRefused);
}

// Over TCP, TLS unless the settings say sslmode=disable: required where
// they say nothing, verified against a root certificate where there is one.
TEST_F(Tls, OverTcpTlsIsTheDefaultAndPlainTextIsRefused) {
    ClusterSetup setup;
    setup.tcp = true;
    const Cluster plain(setup);
    const std::string plainServer =
        "host=127.0.0.1 port=" + std::to_string(plain.Port()) + " dbname=postgres user=postgres";
    const EmptyFolder home;
    const ScopedEnvironment homeIs("HOME", home.Path());
    fs::create_directories(home.Path() + "/.postgresql");
    struct Case {
        std::string conninfo;
        bool rootInHome;
        const char* sslmode;  // used, when it connects
        const char* failure;  // libpq's or our detail, when it is refused
    };
    const std::vector<Case> cases{
        {plainServer, false, nullptr, "server does not support SSL"},
        {plainServer + " sslmode=allow", false, nullptr, "TLS not in use"},
        {plainServer + " sslmode=disable", false, "disable", nullptr},
        {Over("localhost", ""), false, "require", nullptr},
        {Over("localhost", "sslrootcert=" + cluster_->CaFile()), false, "verify-full", nullptr},
        {Over("127.0.0.1", "sslrootcert=" + cluster_->CaFile()), false, nullptr,
         "does not match host name"},
        {Over("localhost", ""), true, "verify-full", nullptr},
        {Over("127.0.0.1", ""), true, nullptr, "does not match host name"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.conninfo + (one.rootInHome ? " with ~/.postgresql/root.crt" : ""));
        const std::string root = home.Path() + "/.postgresql/root.crt";
        fs::remove(root);
        if (one.rootInHome) fs::copy_file(cluster_->CaFile(), root);
        if (one.failure) {
            const auto refused =
                Thrown<office::TlsFailure>([&one] { office::pq::Connection::Open(one.conninfo); });
            EXPECT_TRUE(Contains(refused.detail(), one.failure)) << refused.detail();
            continue;
        }
        const office::pq::Connection conn = office::pq::Connection::Open(one.conninfo);
        EXPECT_EQ(SettingsOf(conn).at("sslmode"), one.sslmode);
        EXPECT_EQ(PQsslInUse(conn.handle()), std::string(one.sslmode) == "disable" ? 0 : 1);
    }
}

}  // namespace
}  // namespace office_testing
