/*
 * Runs a table of URLs through one predicate that decides whether a transport counts as secure,
 * checking accepted and refused forms alike.
 */
#include "platform/base/TransportSecurity.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *url;
    bool secure;
};

class TransportSecurityTest : public ::testing::TestWithParam<Case> {};

TEST_P(TransportSecurityTest, FollowsTheRule)
{
    EXPECT_EQ(quorvaneTransportIsSecure(QString::fromUtf8(GetParam().url)), GetParam().secure) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, TransportSecurityTest,
    ::testing::Values(Case {"https://api.example.com/upload", true}, Case {"wss://relay.example.com:8443/ws", true},
                      Case {"HTTPS://API.EXAMPLE.COM", true}, Case {"http://LOCALHOST:8080/x", true},
                      Case {"ws://127.0.0.1:9999", true}, Case {"http://[::1]:8080/", true},
                      Case {"Ws://localhost", true}, Case {"http://127.0.0.2/", false},
                      Case {"http://10.0.0.5/", false}, Case {"http://example.com/", false},
                      Case {"ws://localhost.example.com/", false}, Case {"ftp://localhost/", false}, Case {"", false},
                      Case {"localhost:8080", false}, Case {"http://", false},
                      Case {"https//missing-colon.example.com", false}, Case {"not a url at all", false}));

} // namespace
