// The proxy settings read from the environment: URL forms, which name wins, the choice per
// target, no_proxy, and the facts the backend probe weighs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/SystemProxy.h"
#include "support/ScopedEnvironment.h"

namespace {

using RVUtil::platform::ProxyServer;
using RVUtil::platform::ReadSystemProxy;
using RVUtil::platform::SystemProxySettings;

// Each case starts from an environment without proxy settings and leaves it as it found it.
class SystemProxyTest : public testing::Test {
  protected:
    SystemProxyTest() { m_env.UnsetProxies(); }
    static std::optional<ProxyServer> HttpProxyFrom(const char* value) {
        setenv("http_proxy", value, 1);
        return ReadSystemProxy().http;
    }

    rvtest::ScopedEnvironment m_env;
};

// address|host|user|password
TEST_F(SystemProxyTest, ProxyUrlFormsAndDefaults) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://us%65r:p%40ss%3Aword@Proxy.Example:3128/",
         "http://proxy.example:3128|proxy.example|user|p@ss:word"},
        {"proxy.local:8080", "http://proxy.local:8080|proxy.local||"},
        {"bob@proxy.local", "http://proxy.local:1080|proxy.local|bob|"},
        {"HTTPS://secure.proxy", "https://secure.proxy:443|secure.proxy||"},
        {"socks5h://[::1]:1081", "socks5h://[::1]:1081|::1||"},
    };
    for (const auto& [value, expected] : cases) {
        const auto p = HttpProxyFrom(value);
        ASSERT_TRUE(p) << value;
        EXPECT_EQ(p->url, value);
        EXPECT_EQ(p->Address() + "|" + p->host + "|" + p->user + "|" + p->password, expected);
    }
}

TEST_F(SystemProxyTest, MalformedValuesCountAsUnset) {
    for (const char* bad :
         {"ftp://proxy:21", "http://:3128", "http://proxy:0", "http://proxy:65536",
          "http://proxy:", "http://proxy:80x", "http://pro xy:1", "http://u:%zz@proxy:1",
          "http://u:%4@proxy:1", "::1:3128", "http://[::1", "http://[::1]x", "http://[nothex]:1",
          "http://@/", "://proxy"}) {
        EXPECT_FALSE(HttpProxyFrom(bad)) << bad;
    }
}

// The lower-case name wins unless it is empty or malformed; each scheme has its proxy with
// all_proxy behind; the named proxy the probe weighs is all_proxy, then https, then http.
TEST_F(SystemProxyTest, WhichVariableAnswersForEachSchemeAndForTheProbe) {
    using Env = std::vector<std::pair<const char*, const char*>>;
    const Env mixed = {{"http_proxy", "plain:1"}, {"all_proxy", "every:1"}, {"https_proxy", "s:1"}};
    const struct {
        Env env;
        const char* scheme;
        const char* host;  // null: direct
        const char* named;
    } cases[] = {
        {{{"HTTP_PROXY", "upper:1"}}, "http", "upper", "upper"},
        {{{"HTTP_PROXY", "upper:1"}, {"http_proxy", "lower:1"}}, "http", "lower", "lower"},
        {{{"HTTP_PROXY", "upper:1"}, {"http_proxy", ""}}, "http", "upper", "upper"},
        {{{"HTTP_PROXY", "upper:1"}, {"http_proxy", "gopher://lower"}}, "http", "upper", "upper"},
        {{{"http_proxy", "plain:1"}}, "HTTP", "plain", "plain"},
        {{{"http_proxy", "plain:1"}}, "https", nullptr, "plain"},
        {{{"http_proxy", "plain:1"}, {"https_proxy", "s:1"}}, "http", "plain", "s"},
        {mixed, "http", "plain", "every"},
        {mixed, "https", "s", "every"},
        {mixed, "ftp", "every", "every"},
        {{{"http_proxy", "plain:1"}, {"all_proxy", "every:1"}}, "https", "every", "every"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.env) + " " + c.scheme);
        rvtest::ScopedEnvironment env;
        env.UnsetProxies();
        for (const auto& [name, value] : c.env) {
            env.Set(name, value);
        }
        const SystemProxySettings s = ReadSystemProxy();
        const ProxyServer* p = s.ForTarget(c.scheme, "example.com");
        EXPECT_EQ(p != nullptr ? p->host : "direct", c.host != nullptr ? c.host : "direct");
        ASSERT_NE(s.Named(), nullptr);
        EXPECT_EQ(s.Named()->host, c.named);
    }
}

TEST_F(SystemProxyTest, NoProxyEntriesSendMatchingHostsDirect) {
    setenv("all_proxy", "proxy:3128", 1);
    setenv("no_proxy",
           " example.com, .corp.local ,internal:8080\t127.0.0.1 [::1]:9000 fe80::1 bad:port "
           "0.0.1",
           1);
    const SystemProxySettings s = ReadSystemProxy();
    const struct {
        const char* host;
        std::uint16_t port;
        bool direct;
    } cases[] = {
        {"example.com", 0, true},       {"example.com.", 0, true}, {"notexample.com", 0, false},
        {"example.com.evil", 0, false}, {"corp.local", 0, true},   {"internal", 8080, true},
        {"internal", 0, false},         {"127.0.0.1", 0, true},    {"127.0.0.2", 0, false},
        {"[::1]", 9000, true},          {"::1", 9000, true},       {"::1", 9001, false},
        {"FE80::1", 0, true},           {"bad", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.ForTarget("http", c.host, c.port) == nullptr, c.direct)
            << c.host << ":" << c.port;
    }
    // The default port of the scheme applies when none is given.
    setenv("no_proxy", "secure.example:443", 1);
    EXPECT_EQ(ReadSystemProxy().ForTarget("https", "secure.example"), nullptr);
    EXPECT_NE(ReadSystemProxy().ForTarget("http", "secure.example"), nullptr);
}

TEST_F(SystemProxyTest, ProbeFacts) {
    SystemProxySettings s = ReadSystemProxy();
    EXPECT_EQ(s.Named(), nullptr);
    EXPECT_FALSE(s.NamedProxyInForce());
    EXPECT_FALSE(s.AutoDetectInForce());
    setenv("all_proxy", "every:1", 1);
    EXPECT_TRUE(ReadSystemProxy().NamedProxyInForce());
    setenv("auto_proxy", "http://wpad.corp/proxy.pac", 1);
    EXPECT_TRUE(ReadSystemProxy().AutoConfigScriptInForce());
    for (const char* bad : {"wpad.corp/proxy.pac", "http://", "ftp://x/p.pac"}) {
        setenv("auto_proxy", bad, 1);
        EXPECT_FALSE(ReadSystemProxy().AutoConfigScriptInForce()) << bad;
    }
}

}  // namespace
