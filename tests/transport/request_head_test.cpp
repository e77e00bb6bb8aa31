// The request head the transport writes.
#include <gtest/gtest.h>

#include "transport/RequestHead.h"

namespace {

using namespace RVUtil::transport;

TEST(RequestHeadTest, OrdersTheLinesAndLetsTheCallerReplaceHostAndCredentials) {
    std::string lines;
    AppendHeaderLine(lines, "X-One: 1");
    AppendHeaderLine(lines, "Content-Length: 999\r\n");
    AppendHeaderLine(lines, "X-Two: ");
    const std::string credentials = BasicCredentials("Aladdin", "open sesame");
    RequestHeadFields f;
    f.verb = "POST";
    f.target = "/p?q";
    f.host = "h:8080";
    f.authorization = credentials;
    f.extraLines = lines;
    f.contentLength = 3;
    EXPECT_EQ(BuildRequestHead(f),
              "POST /p?q HTTP/1.1\r\nHost: h:8080\r\n"
              "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
              "X-One: 1\r\nX-Two: \r\nContent-Length: 3\r\n\r\n");

    lines.clear();
    AppendHeaderLine(lines, "host: other");
    AppendHeaderLine(lines, "AUTHORIZATION: Bearer t");
    f.verb = "GET";
    f.extraLines = lines;
    f.contentLength.reset();
    f.keepConnection = false;
    f.proxyAuthorization = "Basic eDp5";
    EXPECT_EQ(BuildRequestHead(f),
              "GET /p?q HTTP/1.1\r\nProxy-Authorization: Basic eDp5\r\nhost: other\r\n"
              "AUTHORIZATION: Bearer t\r\nConnection: close\r\n\r\n");
}

TEST(RequestHeadTest, EncodesCredentialsAndTargets) {
    EXPECT_EQ(BasicCredentials("", ""), "Basic Og==");
    EXPECT_EQ(BasicCredentials("ab", "c"), "Basic YWI6Yw==");
    EXPECT_EQ(RequestTargetOf("/a b?c=\x01#frag ment"), "/a%20b?c=%01");
    EXPECT_EQ(RequestTargetOf("#only"), "/");
    EXPECT_EQ(RequestTargetOf("/\xC3\xA9"), "/\xC3\xA9");
}

}  // namespace
