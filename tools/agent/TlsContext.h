// The TLS side of the agent's broker connections, set up once with OpenSSL
// and shared by every MqttLink: which CAs vouch for the broker, the name its
// certificate must carry, and the client certificate. libmosquitto would
// check the broker's certificate itself but only log "certificate verify
// failed"; our own check keeps why, so the agent can say it in words.
#pragma once

#include <optional>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace krvctl {

class TlsContext {
public:
    // host is the broker's name or address as the agent dials it; caFile
    // empty means the system's CAs. certFile and keyFile go together.
    TlsContext(const std::string& host, const std::string& caFile, const std::string& certFile,
               const std::string& keyFile);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // Why the set-up cannot be used (a file missing or not a certificate); nullopt when it can.
    const std::optional<std::string>& problem() const { return setUpProblem; }
    // For MOSQ_OPT_SSL_CTX, which takes its own reference.
    SSL_CTX* handle() const { return context; }

    // Why the broker's certificate failed the last check made on the calling
    // thread, in words ("its certificate is not trusted (...)"); nullopt when
    // none failed. Taking it clears it, so each attempt starts afresh.
    std::optional<std::string> takeVerifyFailure() const;

private:
    std::string host;
    SSL_CTX* context = nullptr;
    std::optional<std::string> setUpProblem;
};

}  // namespace krvctl
