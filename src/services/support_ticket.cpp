/*
 * Builds a support message as a multipart form, posts it over HTTPS and turns the server's answer
 * into a result. The work is one coroutine that validates first, then creates the client, gathers
 * the form parts, sends them and judges the reply. Optional pieces that are unusable, such as a
 * malformed reply address or a refused image, are left out rather than failing the ticket. Log
 * text and the diagnostic report pass through redaction before they become parts. The options
 * decide the target address and, under the loopback profile, restrict it to this machine.
 */
#include "services/support_ticket.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "services/redaction.hpp"
#include "services/support_http.hpp"
#include "services/support_images.hpp"
#include "logging/debug_format.hpp"
#include "logging/logging.hpp"
#include "text/paths.hpp"
#include "text/utf8.hpp"

namespace skelvan::services {
namespace {

auto log() { return logging::logger("skelvan::commands"); }

std::string join(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += separator;
        out += lines[i];
    }
    return out;
}

// Lines split at line feeds, a carriage return before one dropped; a final
// line feed does not start another line.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        // Steps over the line feed. At the end of the text pos becomes size + 1, which ends the
        // loop, so "a\r\nb\n" gives "a" and "b"; empty lines in the middle are kept.
        pos = end + 1;
    }
    return lines;
}

// The current log file when it reads as non-empty UTF-8, else the recent
// lines kept in memory.
std::string current_log_text() {
    if (const auto path = logging::get_log_file_path()) {
        std::ifstream in(*path, std::ios::binary);
        if (in) {
            std::ostringstream content;
            content << in.rdbuf();
            if (!in.bad()) {
                std::string text = std::move(content).str();
                if (!text.empty() && text::is_valid_utf8(text)) return text;
            }
        }
    }
    return join(logging::get_recent_logs(), "\n");
}

// The last `limit` bytes, moved forward to the next character boundary so a
// multi-byte character is never cut in half.
std::string keep_tail(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // UTF-8 continuation bytes have the form 10xxxxxx. With the four bytes of "né!" and a limit of
    // 2, start lands on the second byte of é, moves on by one, and "!" is kept. The result can
    // thus be slightly shorter than the limit.
    std::size_t start = text.size() - limit;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return text.substr(start);
}

bool is_valid_reply_address(std::string_view address) {
    // A rough test: an @ and a dot anywhere will do. An address that fails it is dropped, and the
    // ticket still goes out without a reply address.
    return !address.empty() && address.find('@') != std::string_view::npos &&
           address.find('.') != std::string_view::npos;
}

}  // namespace

bool is_loopback_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.substr(0, scheme.size()) != scheme) return false;
    std::string_view authority = url.substr(scheme.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority.substr(0, authority.rfind(':'));
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
    }
    // A dotted-quad literal only: names could resolve anywhere.
    int octets = 0;
    int first = -1;
    while (!host.empty()) {
        const auto dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        // The part is one to three digits here, so stoi can neither throw nor overflow.
        const int value = std::stoi(std::string(part));
        if (value > 255) return false;
        if (octets == 0) first = value;
        ++octets;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
        // A dot with nothing after it, as in "127.0.0.1.", is refused here because the loop would
        // otherwise end with four good octets.
        if (host.empty()) return false;
    }
    // Exactly four numbers are required, so short forms such as "127.1" are refused, as are
    // five-part ones.
    return octets == 4 && first == 127;
}

SupportOptions support_options_from_environment(bool loopback_only) {
    SupportOptions options;
    options.loopback_only = loopback_only;
    if (const char* endpoint = std::getenv("SKELVAN_SUPPORT_ENDPOINT"); endpoint != nullptr && *endpoint != '\0') {
        options.service_base = endpoint;
        // The variable holds the complete address; a form id left in place would be appended to
        // it. An empty variable counts as unset.
        options.form_id.clear();
    }
    if (const char* ca = std::getenv("SKELVAN_SUPPORT_CA_FILE"); ca != nullptr && *ca != '\0') options.ca_file = ca;
    return options;
}

boost::asio::awaitable<Result<std::string>> send_support_ticket(SupportTicket ticket, SupportOptions options) {
    // Blank input is judged after trimming, and the trimmed text is what gets sent.
    const std::string message(text::trim_whitespace(ticket.message));
    if (message.empty()) co_return make_error("El mensaje no puede estar vacío");

    const std::string endpoint = options.service_base + options.form_id;
    // Checked on the joined address, before a client exists, so a refused target causes no
    // connection.
    if (options.loopback_only && !is_loopback_https_url(endpoint)) {
        co_return make_error(
            fmt::format("The loopback network profile only sends support messages to https://127.x.x.x, not {}",
                        text::short_prefix(endpoint)));
    }

    auto client = HttpsClient::create(options.timeout, options.ca_file, options.loopback_only);
    if (!client) co_return make_error(fmt::format("Error inicializando cliente HTTP: {}", client.error()));

    std::optional<std::string> reply_to;
    if (ticket.user_email) {
        std::string address(text::trim_whitespace(*ticket.user_email));
        if (is_valid_reply_address(address)) reply_to = std::move(address);
    }

    std::vector<FormPart> parts;
    // The values are field name, content, file name and MIME type; plain text fields leave the
    // last two empty.
    parts.push_back({"message", message, {}, {}});
    parts.push_back({"_template", "table", {}, {}});
    parts.push_back({"_captcha", "false", {}, {}});
    if (reply_to) {
        parts.push_back({"email", *reply_to, {}, {}});
        parts.push_back({"_replyto", *reply_to, {}, {}});
    }
    parts.push_back({"_subject", fmt::format("Skelvan Soporte [{}]", reply_to ? *reply_to : "Usuario"), {}, {}});

    std::size_t image_count = 0;
    // The limit applies to the paths examined, not to the images accepted: a refused file among
    // the first three is not replaced by the fourth.
    const std::size_t looked_at = std::min(ticket.image_paths.size(), k_max_support_images);
    for (std::size_t i = 0; i < looked_at; ++i) {
        auto image = read_valid_image(text::utf8_to_path(ticket.image_paths[i]));
        if (!image) continue;
        ++image_count;
        // Numbering follows accepted images: if the second of three paths is refused, the fields
        // are "attachment" and "attachment_2".
        std::string field = image_count == 1 ? "attachment" : fmt::format("attachment_{}", image_count);
        parts.push_back({std::move(field), std::move(image->content), std::move(image->file_name),
                         std::move(image->mime_type)});
    }

    if (ticket.include_logs) {
        // Redaction runs on the whole text before the cut. Cutting first could leave half a secret
        // at the start, which redaction might no longer recognise.
        std::string redacted = keep_tail(redact_sensitive_info(current_log_text()), k_max_log_bytes);
        if (!redacted.empty()) {
            // The log takes the plain "attachment" name only when no image has used it, so field
            // names stay distinct.
            parts.push_back({image_count == 0 ? "attachment" : "attachment_logs", std::move(redacted),
                             "skelvan.log", "text/plain"});
        }
    }

    if (ticket.logs && !text::trim_whitespace(*ticket.logs).empty()) {
        auto lines = split_lines(redact_sensitive_info(*ticket.logs));
        // Keeps the first twelve lines, where the log above keeps its end.
        if (lines.size() > k_summary_lines) lines.resize(k_summary_lines);
        parts.push_back({"resumen_diagnostico", join(lines, "\n"), {}, {}});
    }

    log()->info("Enviando ticket de soporte a FormSubmit (remitente: {}, imágenes: {}, logs: {})",
                logging::debug_quoted(reply_to ? *reply_to : std::string("anónimo")), image_count,
                ticket.include_logs);

    std::vector<std::string> headers = {
        fmt::format("Origin: {}", options.origin),
        fmt::format("Referer: {}/", options.origin),
    };
    std::string user_agent(k_support_user_agent);
    auto response =
        co_await client->post_multipart(endpoint, std::move(headers), std::move(user_agent), std::move(parts));
    if (!response) co_return make_error(fmt::format("Error de conexión al enviar reporte: {}", response.error()));

    // Made valid UTF-8 because it goes into the log and the user's error text.
    const std::string body = text::lossy_utf8(response->body);
    // Tested before the status, since a refusal page counts as a failure even when it arrives with
    // a success code.
    if (body.find("Unable to submit form") != std::string::npos ||
        body.find("Activate Form") != std::string::npos) {
        log()->error("FormSubmit rechazó el formulario: {}", body);
        co_return make_error(
            "FormSubmit rechazó el envío del formulario. Verifique su conexión de red o confirme la activación.");
    }
    // Redirect codes count as delivered too: 302 succeeds, while 404 falls through to the error
    // below.
    if (response->status >= 200 && response->status <= 399) {
        log()->info("Ticket de soporte enviado y recibido exitosamente por FormSubmit");
        co_return std::string("Ticket enviado con éxito");
    }
    const std::string status = status_text(response->status);
    log()->error("FormSubmit respondió con status {}: {}", status, body);
    co_return make_error(fmt::format("El servidor respondió con error {}: {}", status, body));
}

}  // namespace skelvan::services
