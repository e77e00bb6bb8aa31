// The proxy settings read from the environment: URL forms, which name wins, the choice per
// target, no_proxy, and the facts the backend probe weighs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/SystemProxy.h"
#include "support/ScopedEnvironment.h"

namespace {

using RVUtil::platform::ProxyServer;
using RVUtil::platform::ReadSystemProxy;
using RVUtil::platform::SystemProxySettings;

// Each case starts from an environment without proxy settings and leaves it as it found it.
class SystemProxyTest : public testing::Test {
  protected:
    SystemProxyTest() { m_env.UnsetProxies().Unset("auto_proxy").Unset("AUTO_PROXY"); }
    static std::optional<ProxyServer> HttpProxyFrom(const char* value) {
        setenv("http_proxy", value, 1);
        return ReadSystemProxy().http;
    }

    rvtest::ScopedEnvironment m_env;
};

TEST_F(SystemProxyTest, ProxyUrlFormsAndDefaults) {
    const struct {
        const char* value;
        const char* address;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://us%65r:p%40ss%3Aword@Proxy.Example:3128/", "http://proxy.example:3128", "user",
         "p@ss:word"},
        {"proxy.local:8080", "http://proxy.local:8080", "", ""},
        {"bob@proxy.local", "http://proxy.local:1080", "bob", ""},
        {"HTTPS://secure.proxy", "https://secure.proxy:443", "", ""},
        {"socks5h://[::1]:1081", "socks5h://[::1]:1081", "", ""},
    };
    for (const auto& c : cases) {
        const auto p = HttpProxyFrom(c.value);
        ASSERT_TRUE(p) << c.value;
        EXPECT_EQ(p->url, c.value);
        EXPECT_EQ(p->Address(), c.address);
        EXPECT_EQ(p->user, c.user);
        EXPECT_EQ(p->password, c.password);
    }
    EXPECT_EQ(HttpProxyFrom("socks5h://[::1]:1081")->host, "::1");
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

TEST_F(SystemProxyTest, LowerCaseNameWinsUnlessItIsEmptyOrMalformed) {
    setenv("HTTP_PROXY", "upper:1", 1);
    EXPECT_EQ(ReadSystemProxy().http->host, "upper");
    setenv("http_proxy", "lower:1", 1);
    EXPECT_EQ(ReadSystemProxy().http->host, "lower");
    setenv("http_proxy", "", 1);
    EXPECT_EQ(ReadSystemProxy().http->host, "upper");
    setenv("http_proxy", "gopher://lower", 1);
    EXPECT_EQ(ReadSystemProxy().http->host, "upper");

    setenv("NO_PROXY", "upper.example", 1);
    setenv("no_proxy", "lower.example", 1);
    EXPECT_EQ(ReadSystemProxy().noProxy, "lower.example");
    setenv("AUTO_PROXY", "http://upper/proxy.pac", 1);
    EXPECT_EQ(ReadSystemProxy().autoConfigUrl, "http://upper/proxy.pac");
}

TEST_F(SystemProxyTest, EachSchemeHasItsProxyWithAllProxyBehind) {
    setenv("http_proxy", "plain:3128", 1);
    SystemProxySettings s = ReadSystemProxy();
    ASSERT_NE(s.ForTarget("http", "example.com"), nullptr);
    EXPECT_EQ(s.ForTarget("HTTP", "example.com")->host, "plain");
    EXPECT_EQ(s.ForTarget("https", "example.com"), nullptr);

    setenv("all_proxy", "socks5://every:1080", 1);
    setenv("https_proxy", "secure:3129", 1);
    s = ReadSystemProxy();
    EXPECT_EQ(s.ForTarget("http", "example.com")->host, "plain");
    EXPECT_EQ(s.ForTarget("https", "example.com")->host, "secure");
    EXPECT_EQ(s.ForTarget("ftp", "example.com")->host, "every");
    unsetenv("https_proxy");
    EXPECT_EQ(ReadSystemProxy().ForTarget("https", "example.com")->host, "every");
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

TEST_F(SystemProxyTest, NamedProxyPrecedenceAndTheProbesFacts) {
    SystemProxySettings s = ReadSystemProxy();
    EXPECT_EQ(s.Named(), nullptr);
    EXPECT_FALSE(s.AutoDetectInForce());

    setenv("http_proxy", "plain:1", 1);
    EXPECT_EQ(ReadSystemProxy().Named()->host, "plain");
    setenv("https_proxy", "secure:1", 1);
    EXPECT_EQ(ReadSystemProxy().Named()->host, "secure");
    setenv("all_proxy", "every:1", 1);
    s = ReadSystemProxy();
    EXPECT_EQ(s.Named()->host, "every");
    EXPECT_TRUE(s.NamedProxyInForce());

    setenv("auto_proxy", "http://wpad.corp/proxy.pac", 1);
    EXPECT_TRUE(ReadSystemProxy().AutoConfigScriptInForce());
    for (const char* bad : {"wpad.corp/proxy.pac", "http://", "ftp://x/p.pac"}) {
        setenv("auto_proxy", bad, 1);
        EXPECT_FALSE(ReadSystemProxy().AutoConfigScriptInForce()) << bad;
    }
}

}  // namespace
