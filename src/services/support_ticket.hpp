#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>  // before Boost.Asio 1.74 headers, which use std::exchange without it
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "services/support_endpoint.hpp"
#include "base/result.hpp"

namespace skelvan::services {

// Limits of one support message.
inline constexpr std::size_t k_max_support_images = 3;
inline constexpr std::size_t k_max_log_bytes = 4194304;
inline constexpr std::size_t k_summary_lines = 12;

// Where and how the message is posted. The defaults are the product's;
// tests point it at a local server with their own CA and a short time-out.
// The endpoint is service_base followed by form_id.
struct SupportOptions {
    std::string service_base = std::string(k_support_service_base);
    std::string form_id = std::string(k_support_form_id);
    // The loopback network profile: only an https:// address whose host is an
    // IPv4 literal in 127.0.0.0/8 is contacted, without redirects or proxies.
    bool loopback_only = false;
    std::string origin = std::string(k_makers_origin);
    std::optional<std::string> ca_file;  // PEM bundle; default: the system's store
    std::chrono::milliseconds timeout{45000};
};

// The arguments of send_support_ticket.
struct SupportTicket {
    std::string message;
    std::optional<std::string> user_email;
    bool include_logs = false;
    std::optional<std::string> logs;  // the diagnostic report, when the user sends it
    std::vector<std::string> image_paths;
};

// Posts the message, up to three screenshots, the redacted log file and a
// redacted summary of the report as one multipart form. Answers
// "Ticket enviado con éxito" or the user's error text. A blank message fails
// before any network activity. (No default for `options`: g++ 12 destroys a
// defaulted `{}` argument twice when the call sits inside a co_await.)
boost::asio::awaitable<Result<std::string>> send_support_ticket(SupportTicket ticket, SupportOptions options);

// The product's options, with the endpoint and CA bundle taken from the
// environment when set (SKELVAN_SUPPORT_ENDPOINT: the whole address the form
// is posted to; SKELVAN_SUPPORT_CA_FILE: a PEM bundle), so that a local test
// server can stand in for the service.
SupportOptions support_options_from_environment(bool loopback_only);

// True for "https://<IPv4 in 127.0.0.0/8>[:port][/...]" with no user part.
bool is_loopback_https_url(std::string_view url);

}  // namespace skelvan::services
