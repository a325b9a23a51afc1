#include "tools/agent/TlsContext.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace krvctl {

namespace {

// The verify callback runs inside SSL_connect on the network thread of the
// link that is connecting, and each link has its own thread; a slot per
// thread carries the first failure back to that link without a map from
// OpenSSL's connection objects to links.
thread_local int firstVerifyError = X509_V_OK;

int keepFirstFailure(int preverifyOk, X509_STORE_CTX* store) {
    if (!preverifyOk && firstVerifyError == X509_V_OK) firstVerifyError = X509_STORE_CTX_get_error(store);
    return preverifyOk;
}

// What OpenSSL last said went wrong on this thread, for a set-up message.
std::string lastOpensslError() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return "not usable";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "not usable";
}

std::optional<std::string> unreadable(const std::string& what, const std::string& file) {
    std::ifstream probe(file);
    if (probe) return std::nullopt;
    return "cannot read the " + what + " " + file + ": " + std::strerror(errno);
}

// OpenSSL fills a certificate's parsed extensions in on first use, during a
// handshake. The CA certificates in the store are shared by every link's
// thread, so they are filled in here, before any link starts, rather than
// by whichever handshake comes first.
void parseExtensionsNow(SSL_CTX* context) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(context));
    for (int n = 0; n < sk_X509_OBJECT_num(objects); ++n)
        if (X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, n)))
            X509_check_purpose(certificate, -1, 0);
    if (X509* own = SSL_CTX_get0_certificate(context)) X509_check_purpose(own, -1, 0);
}

bool isAddress(const std::string& host) {
    std::array<unsigned char, 16> address{};
    return inet_pton(AF_INET, host.c_str(), address.data()) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address.data()) == 1;
}

}  // namespace

TlsContext::TlsContext(const std::string& brokerHost, const std::string& caFile, const std::string& certFile,
                       const std::string& keyFile)
    : host(brokerHost) {
    if (certFile.empty() != keyFile.empty()) {
        setUpProblem = "a client certificate needs both --certfile and --keyfile";
        return;
    }
    for (const auto& [what, file] : {std::pair<std::string, std::string>{"CA file", caFile},
                                     {"certificate file", certFile},
                                     {"key file", keyFile}}) {
        if (file.empty()) continue;
        if ((setUpProblem = unreadable(what, file))) return;
    }
    context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        setUpProblem = "cannot set up TLS: " + lastOpensslError();
        return;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Many bridges mean many idle connections; their buffers are given back between records.
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
    const bool loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(context) == 1
                                       : SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) == 1;
    if (!loaded) {
        setUpProblem = caFile.empty() ? "cannot load the system's CA certificates: " + lastOpensslError()
                                      : "the CA file " + caFile + " holds no usable certificate: " + lastOpensslError();
        return;
    }
    if (!certFile.empty()) {
        if (SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1) {
            setUpProblem = "the certificate file " + certFile + " is not usable: " + lastOpensslError();
            return;
        }
        if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            setUpProblem = "the key file " + keyFile + " is not usable: " + lastOpensslError();
            return;
        }
        if (SSL_CTX_check_private_key(context) != 1) {
            setUpProblem = "the key file " + keyFile + " is not the key of " + certFile;
            return;
        }
    }
    // The broker's certificate must name the broker as the agent dials it:
    // an address is matched against the certificate's IP entries, a name
    // against its DNS entries.
    X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context);
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool named = isAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str()) == 1
                                       : X509_VERIFY_PARAM_set1_host(check, host.c_str(), 0) == 1;
    if (!named) {
        setUpProblem = "cannot check the broker's certificate against \"" + host + "\"";
        return;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &keepFirstFailure);
    parseExtensionsNow(context);
}

TlsContext::~TlsContext() {
    if (context) SSL_CTX_free(context);
}

std::optional<std::string> TlsContext::takeVerifyFailure() const {
    const int error = firstVerifyError;
    firstVerifyError = X509_V_OK;
    if (error == X509_V_OK) return std::nullopt;
    const std::string openssl = X509_verify_cert_error_string(error);
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return "its certificate is not trusted (" + openssl + ")";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "its certificate is not for " + host + " (" + openssl + ")";
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "its certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "its certificate is not valid yet";
    default:
        return "its certificate did not pass the check (" + openssl + ")";
    }
}

}  // namespace krvctl
