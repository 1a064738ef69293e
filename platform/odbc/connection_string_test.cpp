// Connection strings: attributes as the driver manager reads them, and masking of passwords.
#include "platform/odbc/connection_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace dbu::platform {
namespace {

struct MaskCase {
  const char* name;
  std::string in;
  std::string out;
};

class MaskConnectionStringTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskConnectionStringTest, HidesEveryPassword) {
  EXPECT_EQ(MaskConnectionString(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskConnectionStringTest,
    ::testing::Values(
        MaskCase{"NoPassword", "DSN=practice", "DSN=practice"}, MaskCase{"Empty", "", ""},
        MaskCase{"Pwd", "Driver=FreeTDS;Server=127.0.0.1;Port=1;Uid=sa;Pwd=Secr3t!",
                 "Driver=FreeTDS;Server=127.0.0.1;Port=1;Uid=sa;Pwd=***"},
        MaskCase{"PasswordAnyCase", "Server=db;PASSWORD=abc;Database=x",
                 "Server=db;PASSWORD=***;Database=x"},
        MaskCase{"LowerPwdFirst", "pwd=abc;uid=sa", "pwd=***;uid=sa"},
        MaskCase{"BlanksAroundKeyword", "Uid=sa; Pwd =abc ;Server=db",
                 "Uid=sa; Pwd =***;Server=db"},
        MaskCase{"TrailingSemicolon", "Pwd=abc;", "Pwd=***;"},
        MaskCase{"EmptyPassword", "Uid=sa;Pwd=;Server=db", "Uid=sa;Pwd=***;Server=db"},
        MaskCase{"BracedWithSemicolon", "Uid=sa;Pwd={a;b=c};Server=db", "Uid=sa;Pwd=***;Server=db"},
        MaskCase{"BracedWithEscapedBrace", "Pwd={a}};Server=evil};Server=db", "Pwd=***;Server=db"},
        MaskCase{"UnclosedBrace", "Server=db;Pwd={abc;Database=x", "Server=db;Pwd=***"},
        MaskCase{"EqualsInValue", "Pwd=a=b;Server=db", "Pwd=***;Server=db"},
        MaskCase{"TwoPasswords", "Pwd=one;Password=two", "Pwd=***;Password=***"},
        MaskCase{"UnbracedSemicolonInPassword", "Uid=sa;Pwd=ab;cd;Server=db",
                 "Uid=sa;Pwd=***;***;Server=db"},
        MaskCase{"KeywordOnlyLooksAlike", "PwdHint=x;MyPwd=y", "PwdHint=x;MyPwd=y"},
        MaskCase{"BracedNonSecretKept", "Driver={ODBC Driver 18 for SQL Server};Pwd={x}",
                 "Driver={ODBC Driver 18 for SQL Server};Pwd=***"},
        // Microsoft's driver: Always Encrypted key store, client certificate key, tokens.
        MaskCase{"KeyStoreSecret",
                 "Driver={ODBC Driver 18 for SQL Server};ColumnEncryption=Enabled;"
                 "KeyStoreAuthentication=KeyVaultClientSecret;KeyStorePrincipalId=1a2b-3c;"
                 "KeyStoreSecret={s3cr;et}",
                 "Driver={ODBC Driver 18 for SQL Server};ColumnEncryption=Enabled;"
                 "KeyStoreAuthentication=KeyVaultClientSecret;KeyStorePrincipalId=1a2b-3c;"
                 "KeyStoreSecret=***"},
        MaskCase{"ClientKeyHoldsAPassword",
                 "ClientCertificate=file:/etc/c.pem;ClientKey=file:/etc/k.pem,Secr3t!",
                 "ClientCertificate=file:/etc/c.pem;ClientKey=***"},
        MaskCase{"ClientSecretAndAccessToken", "ClientSecret=abc;AccessToken=eyJ0eXAi;Uid=app",
                 "ClientSecret=***;AccessToken=***;Uid=app"},
        // Other drivers for SQL Server, long and short names.
        MaskCase{"OtherDriversLongNames",
                 "AEKeystoreClientSecret=a;KeyPassword=b;KeystorePassword=c;TruststorePassword=d",
                 "AEKeystoreClientSecret=***;KeyPassword=***;KeystorePassword=***;"
                 "TruststorePassword=***"},
        MaskCase{"OtherDriversShortNames", "AEKSCS=a;KP=b;KSP=c;TSP=d;KPX=e",
                 "AEKSCS=***;KP=***;KSP=***;TSP=***;KPX=e"},
        MaskCase{"SecretKeywordsAnyCase", "keystoresecret=a;CLIENTSECRET=b;accesstoken=c",
                 "keystoresecret=***;CLIENTSECRET=***;accesstoken=***"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsSecretKeyword, NamesWhatHoldsASecret) {
  for (const char* k : {"PWD", "Password", "KeyStoreSecret", "ClientKey", "ClientSecret",
                        "AccessToken", "AEKSCS", "kp", "TruststorePassword"}) {
    EXPECT_TRUE(IsSecretKeyword(k)) << k;
  }
  // Who and where are no secrets.
  for (const char* k : {"Uid", "KeyStorePrincipalId", "KeyStoreAuthentication", "Server",
                        "ClientCertificate", "Authentication", "PwdHint", "Database"}) {
    EXPECT_FALSE(IsSecretKeyword(k)) << k;
  }
}

TEST(ParseConnectionString, ReadsBracesEscapesAndFragments) {
  auto a = ParseConnectionString(
      " Driver = {ODBC Driver 18 for SQL Server} ;Server=db,1433;;Pwd={x}}y;z};junk");
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].keyword, "Driver");
  EXPECT_EQ(a[0].value, "ODBC Driver 18 for SQL Server");
  EXPECT_EQ(a[1].keyword, "Server");
  EXPECT_EQ(a[1].value, "db,1433");
  EXPECT_EQ(a[2].keyword, "Pwd");
  EXPECT_EQ(a[2].value, "x}y;z");
  EXPECT_TRUE(a[2].has_value);
  EXPECT_EQ(a[3].keyword, "junk");
  EXPECT_FALSE(a[3].has_value);
  // ODBC's reading of the braced password, FreeTDS's (up to "};", as written), the fragment.
  EXPECT_EQ(ConnectionSecrets(" Driver = {x};Pwd={x}}y;z};junk"),
            (std::vector<std::string>{"x}y;z", "x}}y;z", "junk"}));
}

TEST(ScrubSecrets, TakesPasswordsOutOfDriverMessages) {
  struct Case {
    std::string message, connection, out;
  };
  const Case cases[] = {
      {"Login failed for user 'sa'.", "Uid=sa;Pwd=Secr3t!", "Login failed for user 'sa'."},
      {"bad attribute in 'Server=db;PWD=Secr3t!;x=1'", "Server=db;Pwd=Secr3t!",
       "bad attribute in 'Server=db;PWD=***;x=1'"},
      {"password = {a}}b;c} rejected", "", "password = *** rejected"},
      {"echo: Secr3t! and Secr3t!", "Server=db;Pwd={Secr3t!}", "echo: *** and ***"},
      {"echo: ab;cd", "Pwd=ab;cd", "echo: ab;cd"},  // under four characters: left alone
      {"[unixODBC][Driver Manager]x", "Pwd=x", "[unixODBC][Driver Manager]x"},
      {"Password did not match", "Pwd=Secr3t!", "Password did not match"},
      {"bad value in 'KeyStoreSecret=Xy9!;ClientSecret = {a;b}'", "",
       "bad value in 'KeyStoreSecret=***;ClientSecret = ***'"},
      {"key store: access denied for Xy9!abc", "KeyStoreSecret=Xy9!abc",
       "key store: access denied for ***"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScrubSecrets(c.message, c.connection), c.out) << c.message;
}

TEST(DescribeConnectionTarget, NamesServerDsnDatabaseOrDriver) {
  EXPECT_EQ(DescribeConnectionTarget("Driver=FreeTDS;Server=127.0.0.1;Port=1;Pwd=x"),
            "server \"127.0.0.1\"");
  EXPECT_EQ(DescribeConnectionTarget("Driver={ODBC Driver 18};Data Source=tcp:db,1433"),
            "server \"tcp:db,1433\"");
  EXPECT_EQ(DescribeConnectionTarget("DSN=practice;Uid=sa"), "data source \"practice\"");
  EXPECT_EQ(DescribeConnectionTarget("Driver=SQLite3;Database=/tmp/x.db"),
            "database \"/tmp/x.db\"");
  EXPECT_EQ(DescribeConnectionTarget("Driver=SQLite3"), "driver \"SQLite3\"");
  EXPECT_EQ(DescribeConnectionTarget("Pwd=x"), "the database");
}

// Microsoft's driver must not reconnect by itself: the new session would not hold the update lock.
TEST(DriverReconnectTest, MicrosoftsDriverIsKnownByNameOrFile) {
  for (const char* name :
       {"ODBC Driver 18 for SQL Server", "{odbc driver 17 for sql server}",
        "/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.3.so.2.1", "libmsodbcsql-17.10.so.6.1"}) {
    EXPECT_TRUE(IsMicrosoftDriver(name)) << name;
  }
  for (const char* name : {"FreeTDS", "libtdsodbc.so", "SQL Server Native Client", "", "SQLite3"}) {
    EXPECT_FALSE(IsMicrosoftDriver(name)) << name;
  }
  EXPECT_EQ(DriverOf("Server=db;driver={ODBC Driver 18 for SQL Server};Pwd=x"),
            "ODBC Driver 18 for SQL Server");
  EXPECT_EQ(DriverOf("DSN=practice;Pwd=x"), "");
}

TEST(DriverReconnectTest, ConnectRetryCountIsZero) {
  const std::string base = "Driver={ODBC Driver 18 for SQL Server};Server=db;Pwd={a;b}";
  EXPECT_EQ(WithoutDriverReconnect(base), base + ";ConnectRetryCount=0");
  EXPECT_EQ(WithoutDriverReconnect(base + "; "), base + ";ConnectRetryCount=0");
  EXPECT_EQ(WithoutDriverReconnect("DSN=practice;"), "DSN=practice;ConnectRetryCount=0");
  EXPECT_EQ(WithoutDriverReconnect(base + ";connectretrycount= 0"), base + ";connectretrycount= 0");
  try {
    WithoutDriverReconnect(base + ";ConnectRetryCount=3");
    ADD_FAILURE() << "a retry count other than 0 was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(),
                 "ConnectRetryCount=3 is not allowed: a connection the driver re-establishes by "
                 "itself loses the update lock; leave ConnectRetryCount out or set it to 0");
  }
}

// Passwords through both brace rules: Microsoft's driver reads '}}' as '}' (ODBC's rule), FreeTDS
// ends the value at the first "};" and keeps everything before it as it stands.
struct BraceCase {
  const char* name;
  std::string value;
  std::string doubled;  // Microsoft's
  std::string freetds;  // "" when FreeTDS cannot carry it
};

class BracedTest : public ::testing::TestWithParam<BraceCase> {};

TEST_P(BracedTest, EachDriverReadsTheValueBack) {
  const BraceCase& c = GetParam();
  EXPECT_EQ(Braced(c.value, BraceRule::Doubled), c.doubled);
  // ODBC's reading of the doubled form gives the value back.
  auto attrs = ParseConnectionString("Uid=u;PWD=" + c.doubled + ";Server=s");
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_EQ(attrs[1].value, c.value);
  if (c.freetds.empty()) {
    try {
      Braced(c.value, BraceRule::FreeTds);
      ADD_FAILURE() << "FreeTDS cannot be given this value";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(),
                   "the password holds \"};\", which FreeTDS reads as the end of the value; it "
                   "cannot be given to FreeTDS in a connection string");
    }
  } else {
    const std::string braced = Braced(c.value, BraceRule::FreeTds);
    EXPECT_EQ(braced, c.freetds);
    // FreeTDS's reading: up to the first "};" of the string the value stands in.
    const std::string text = "PWD=" + braced + ";";
    EXPECT_EQ(text.substr(5, text.find("};") - 5), c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BracedTest,
    ::testing::Values(BraceCase{"Plain", "Secr3t!", "{Secr3t!}", "{Secr3t!}"},
                      BraceCase{"Empty", "", "{}", "{}"},
                      BraceCase{"Separators", "a;b=c", "{a;b=c}", "{a;b=c}"},
                      BraceCase{"OpeningBrace", "{x", "{{x}", "{{x}"},
                      BraceCase{"ClosingBrace", "Ge}heim", "{Ge}}heim}", "{Ge}heim}"},
                      BraceCase{"EndsInBraces", "ab}}", "{ab}}}}}", "{ab}}}"},
                      BraceCase{"OnlyABrace", "}", "{}}}", "{}}"},
                      BraceCase{"BraceThenSemicolon", "Ge};heim", "{Ge}};heim}", ""},
                      BraceCase{"EndsInBraceSemicolon", "x};", "{x}};}", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A password braced for FreeTDS is a secret in FreeTDS's reading too, so a driver message that
// repeats it is scrubbed whole.
TEST(BraceRuleTest, SecretsIncludeFreeTdsReading) {
  const std::string cs =
      "Driver=FreeTDS;Uid=u;PWD=" + Braced("Ge}heim;x", BraceRule::FreeTds) + ";";
  const auto secrets = ConnectionSecrets(cs);
  EXPECT_NE(std::find(secrets.begin(), secrets.end(), "Ge}heim;x"), secrets.end());
  EXPECT_EQ(ScrubSecrets("login with Ge}heim;x failed", cs), "login with *** failed");
}

TEST(BraceRuleTest, FollowsTheNamedDriver) {
  EXPECT_EQ(BraceRuleOf("Driver={ODBC Driver 18 for SQL Server};Server=db"), BraceRule::Doubled);
  EXPECT_EQ(BraceRuleOf("Driver=FreeTDS;Server=db"), BraceRule::FreeTds);
  EXPECT_EQ(BraceRuleOf("DSN=practice"), std::nullopt);
}

}  // namespace
}  // namespace dbu::platform
