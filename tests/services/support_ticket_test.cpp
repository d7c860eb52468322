#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/form_server.hpp"
#include "services/helpers.hpp"
#include "services/support_images.hpp"
#include "services/support_ticket.hpp"
#include "support/swarm.hpp"

namespace skelvan::services {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::FormServer;
using test::RecordedPart;
using test::Reply;

constexpr std::size_t k_mib = 1024 * 1024;
constexpr const char* k_form_id = "0123456789abcdef0123456789abcdef";

std::string png_bytes(std::size_t size) {
    std::string data = "\x89PNG\r\n\x1a\n";
    data.resize(size, 'p');
    return data;
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Screenshots of every kind the checks tell apart, made once per suite.
class SupportTicket : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new test::TempDir("skelvan-support");
        const auto& d = *s_dir;
        s_trusted = new test::TestCertificate(test::make_certificate(d.path(), "trusted"));
        s_stranger = new test::TestCertificate(test::make_certificate(d.path(), "stranger"));
        write_file(d / "shot.png", png_bytes(100));
        write_file(d / "photo.JPG", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, 'j'));
        write_file(d / "jpeg_named.png", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, 'j'));
        write_file(d / "anim.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16));
        write_file(d / "short.webp", std::string("RIFF\x04\0\0\0WEBP", 12));
        write_file(d / "paint.bmp", "BM" + std::string(30, 'b'));
        write_file(d / "notes.png", "just some text, not an image");
        write_file(d / "notes.txt", png_bytes(100));
        write_file(d / "empty.png", "");
        write_file(d / "one.png", "B");
        write_file(d / "exact.png", png_bytes(5 * k_mib));
        write_file(d / "over.png", png_bytes(5 * k_mib + 1));
        std::filesystem::create_directory(d / "folder.png");
        write_file(d / ".png", png_bytes(100));
    }
    static void TearDownTestSuite() {
        delete s_stranger;
        delete s_trusted;
        delete s_dir;
    }

    static std::string path(const char* name) { return (*s_dir / name).string(); }

    SupportOptions options_for(const FormServer& server) const {
        SupportOptions options;
        options.service_base = server.base_url();
        options.form_id = k_form_id;
        options.origin = "https://makers.test";
        options.ca_file = s_trusted->cert.string();
        options.timeout = std::chrono::seconds(20);
        return options;
    }

    Result<std::string> send(services::SupportTicket ticket, const SupportOptions& options) {
        return test::run_awaitable(send_support_ticket(std::move(ticket), options));
    }

    static inline test::TempDir* s_dir = nullptr;
    static inline test::TestCertificate* s_trusted = nullptr;
    static inline test::TestCertificate* s_stranger = nullptr;
};

TEST_F(SupportTicket, ImageChecksByExtensionSizeAndSignature) {
    struct Case {
        const char* file;
        std::optional<std::string> mime;  // nullopt: refused
    };
    const std::vector<Case> cases = {
        {"shot.png", "image/png"},        {"photo.JPG", "image/jpeg"},   {"jpeg_named.png", "image/png"},
        {"anim.webp", "image/webp"},      {"paint.bmp", "image/bmp"},    {"exact.png", "image/png"},
        {"over.png", std::nullopt},       {"short.webp", std::nullopt},  {"notes.png", std::nullopt},
        {"notes.txt", std::nullopt},      {"empty.png", std::nullopt},   {"one.png", std::nullopt},
        {"folder.png", std::nullopt},     {"missing.png", std::nullopt}, {".png", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto image = read_valid_image(path(c.file));
        ASSERT_EQ(image.has_value(), c.mime.has_value());
        if (!image) continue;
        EXPECT_EQ(image->mime_type, *c.mime);
        EXPECT_EQ(image->file_name, c.file);
        std::ifstream in(path(c.file), std::ios::binary);
        EXPECT_EQ(image->content, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    EXPECT_EQ(detect_image_mime("jpeg"), "image/jpeg");
    EXPECT_EQ(detect_image_mime("gif"), "image/png");
}

// What the server should have received, part by part; file contents are
// named by the fixture file they came from.
struct ExpectedPart {
    std::string name;
    std::string value;  // text value, or the fixture file name for images
    std::optional<std::string> file_name;
    std::optional<std::string> type;
};

struct FormCase {
    const char* label;
    std::string message;
    std::optional<std::string> email;
    bool include_logs = false;
    std::optional<std::string> logs;
    std::vector<std::string> images;
    std::vector<ExpectedPart> expected;
    std::string log_line;  // the "Enviando ..." line
};

const std::string k_log_file_text = "line 1 /home/tester/x\nline 2 by tester\n";
const std::string k_redacted_log = "line 1 /home/[REDACTED]/x\nline 2 by [USER]\n";

std::vector<ExpectedPart> head(const std::string& subject, std::optional<std::string> reply = std::nullopt) {
    std::vector<ExpectedPart> parts = {{"message", "Hello there", {}, {}},
                                       {"_template", "table", {}, {}},
                                       {"_captcha", "false", {}, {}}};
    if (reply) {
        parts.push_back({"email", *reply, {}, {}});
        parts.push_back({"_replyto", *reply, {}, {}});
    }
    parts.push_back({"_subject", subject, {}, {}});
    return parts;
}

std::vector<ExpectedPart> plus(std::vector<ExpectedPart> a, const std::vector<ExpectedPart>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(SupportTicket, PostsTheFormFieldsInOrder) {
    const std::vector<FormCase> cases = {
        {"address_without_dot_is_anonymous", "  Hello there \n", "someone@localhost", false, std::nullopt, {},
         head("Skelvan Soporte [Usuario]"),
         "Enviando ticket de soporte a FormSubmit (remitente: \"anónimo\", imágenes: 0, logs: false)"},
        {"valid_address_trimmed", "Hello there", "  ana@example.com ", false, std::nullopt, {},
         head("Skelvan Soporte [ana@example.com]", "ana@example.com"),
         "Enviando ticket de soporte a FormSubmit (remitente: \"ana@example.com\", imágenes: 0, logs: false)"},
        {"first_three_paths_only_bad_ones_skipped",
         "Hello there",
         std::nullopt,
         false,
         std::nullopt,
         {path("notes.png"), path("shot.png"), path("photo.JPG"), path("paint.bmp"), path("anim.webp")},
         plus(head("Skelvan Soporte [Usuario]"), {{"attachment", "shot.png", "shot.png", "image/png"},
                                                  {"attachment_2", "photo.JPG", "photo.JPG", "image/jpeg"}}),
         "Enviando ticket de soporte a FormSubmit (remitente: \"anónimo\", imágenes: 2, logs: false)"},
        {"jpeg_named_png_and_exact_5_mib",
         "Hello there",
         std::nullopt,
         false,
         std::nullopt,
         {path("jpeg_named.png"), path("over.png"), path("exact.png")},
         plus(head("Skelvan Soporte [Usuario]"),
              {{"attachment", "jpeg_named.png", "jpeg_named.png", "image/png"},
               {"attachment_2", "exact.png", "exact.png", "image/png"}}),
         "Enviando ticket de soporte a FormSubmit (remitente: \"anónimo\", imágenes: 2, logs: false)"},
        {"logs_alone_are_the_attachment",
         "Hello there",
         std::nullopt,
         true,
         std::nullopt,
         {path("folder.png"), path("missing.png"), path("empty.png")},
         plus(head("Skelvan Soporte [Usuario]"), {{"attachment", k_redacted_log, "skelvan.log", "text/plain"}}),
         "Enviando ticket de soporte a FormSubmit (remitente: \"anónimo\", imágenes: 0, logs: true)"},
        {"logs_after_an_image_and_summary_of_12_lines",
         "Hello there",
         "x@y.z",
         true,
         "r1 tester\r\nr2\nr3\nr4\nr5\nr6\nr7\nr8\nr9\nr10\nr11\nr12\nr13\nr14\n",
         {path("one.png"), path("anim.webp")},
         plus(head("Skelvan Soporte [x@y.z]", "x@y.z"),
              {{"attachment", "anim.webp", "anim.webp", "image/webp"},
               {"attachment_logs", k_redacted_log, "skelvan.log", "text/plain"},
               {"resumen_diagnostico", "r1 [USER]\nr2\nr3\nr4\nr5\nr6\nr7\nr8\nr9\nr10\nr11\nr12", {}, {}}}),
         "Enviando ticket de soporte a FormSubmit (remitente: \"x@y.z\", imágenes: 1, logs: true)"},
        {"blank_summary_left_out", "Hello there", std::nullopt, false, " \n\t ", {},
         head("Skelvan Soporte [Usuario]"),
         "Enviando ticket de soporte a FormSubmit (remitente: \"anónimo\", imágenes: 0, logs: false)"},
    };

    const auto log_file = test::test_log_file();
    test::ScopedEnv env{{"USERPROFILE", std::nullopt}, {"HOME", "/home/tester"}, {"USERNAME", "tester"},
                        {"USER", std::nullopt}, {"LOGNAME", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FormServer server(*s_trusted);
        write_file(log_file, k_log_file_text);

        const auto result = send({c.message, c.email, c.include_logs, c.logs, c.images}, options_for(server));
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, "Ticket enviado con éxito");
        EXPECT_TRUE(test::logged(c.log_line));

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& request = requests[0];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, std::string("/") + k_form_id);
        EXPECT_EQ(request.headers.at("origin"), "https://makers.test");
        EXPECT_EQ(request.headers.at("referer"), "https://makers.test/");
        EXPECT_EQ(request.headers.at("user-agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Skelvan/0.6.0");
        EXPECT_THAT(request.headers.at("content-type"), StartsWith("multipart/form-data; boundary="));

        ASSERT_EQ(request.parts.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const auto& got = request.parts[i];
            const auto& want = c.expected[i];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.file_name, want.file_name);
            EXPECT_EQ(got.content_type, want.type);
            const bool image = want.type && want.type->starts_with("image/");
            if (image) {
                std::ifstream in(path(want.value.c_str()), std::ios::binary);
                EXPECT_TRUE(got.content == std::string(std::istreambuf_iterator<char>(in), {}));
            } else {
                EXPECT_EQ(got.content, want.value);
            }
        }
    }
}

TEST_F(SupportTicket, LongLogIsSentAsItsLastFourMebibytes) {
    const auto log_file = test::test_log_file();
    test::ScopedEnv env{{"USERPROFILE", std::nullopt}, {"HOME", std::nullopt}, {"USERNAME", std::nullopt},
                        {"USER", std::nullopt}, {"LOGNAME", std::nullopt}};
    std::string text;
    text.reserve(6 * k_mib);
    for (std::size_t i = 0; text.size() < 6 * k_mib; ++i) text += "log line " + std::to_string(i) + "\n";
    text.resize(6 * k_mib);
    write_file(log_file, text);

    FormServer server(*s_trusted);
    const auto result = send({"Hello there", std::nullopt, true, std::nullopt, {}}, options_for(server));
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto parts = server.requests().at(0).parts;
    ASSERT_EQ(parts.back().name, "attachment");
    EXPECT_EQ(parts.back().content.size(), k_max_log_bytes);
    EXPECT_TRUE(parts.back().content == text.substr(text.size() - k_max_log_bytes));
}

TEST_F(SupportTicket, ResponseDecidesTheOutcome) {
    struct Case {
        const char* label;
        Reply reply;
        std::optional<std::string> error;  // nullopt: success
        std::string log_line;
    };
    const std::string refused =
        "FormSubmit rechazó el envío del formulario. Verifique su conexión de red o confirme la activación.";
    const std::vector<Case> cases = {
        {"accepted", {200, "<html>Thanks</html>", ""}, std::nullopt,
         "Ticket de soporte enviado y recibido exitosamente por FormSubmit"},
        {"redirect_followed", {303, "moved", "/thanks"}, std::nullopt,
         "Ticket de soporte enviado y recibido exitosamente por FormSubmit"},
        {"broken_body_counts_as_empty", {200, "Activate Form", "", true}, std::nullopt,
         "Ticket de soporte enviado y recibido exitosamente por FormSubmit"},
        {"activate_form_with_200", {200, "<h1>Activate Form</h1>", ""}, refused,
         "FormSubmit rechazó el formulario: <h1>Activate Form</h1>"},
        {"unable_to_submit_with_200", {200, "Unable to submit form today", ""}, refused,
         "FormSubmit rechazó el formulario: Unable to submit form today"},
        {"phrase_checked_before_status", {500, "Activate Form", ""}, refused,
         "FormSubmit rechazó el formulario: Activate Form"},
        {"phrase_is_case_sensitive", {404, "activate form", ""},
         "El servidor respondió con error 404 Not Found: activate form",
         "FormSubmit respondió con status 404 Not Found: activate form"},
        {"invalid_utf8_replaced", {502, "bad \xff", ""}, "El servidor respondió con error 502 Bad Gateway: bad \xEF\xBF\xBD",
         "FormSubmit respondió con status 502 Bad Gateway: bad \xEF\xBF\xBD"},
    };
    test::test_log_file();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FormServer server(*s_trusted);
        server.set_reply(c.reply);
        const auto result = send({"Hello there", std::nullopt, false, std::nullopt, {}}, options_for(server));
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(*result, "Ticket enviado con éxito");
        }
        EXPECT_TRUE(test::logged(c.log_line));
    }
}

TEST_F(SupportTicket, NoResponseIsAConnectionError) {
    FormServer untrusted(*s_stranger);
    FormServer slow(*s_trusted);
    slow.hold_replies(true);
    struct Case {
        const char* label;
        std::string base;
        std::chrono::milliseconds timeout;
        std::string detail;  // part of the client's text
    };
    const std::vector<Case> cases = {
        {"refused", "https://127.0.0.1:" + std::to_string(test::unused_port()) + "/", std::chrono::seconds(20),
         "onnect"},
        {"untrusted_certificate", untrusted.base_url(), std::chrono::seconds(20), "certificate"},
        {"time_out", slow.base_url(), std::chrono::milliseconds(1000), "timed out"},
        {"plain_http_refused", "http://127.0.0.1:" + std::to_string(test::unused_port()) + "/",
         std::chrono::seconds(20), "http"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto options = options_for(slow);
        options.service_base = c.base;
        options.timeout = c.timeout;
        const auto result = send({"Hello there", std::nullopt, false, std::nullopt, {}}, options);
        ASSERT_FALSE(result.has_value());
        EXPECT_THAT(result.error(), StartsWith("Error de conexión al enviar reporte: "));
        EXPECT_THAT(result.error(), HasSubstr(c.detail));
    }
    EXPECT_TRUE(untrusted.requests().empty());
}

// In the loopback network profile nothing leaves 127.0.0.0/8: other
// addresses are refused before any connection, and redirects (which could
// point anywhere) are not followed.
TEST_F(SupportTicket, LoopbackProfileSendsOnlyToLoopbackAddresses) {
    FormServer server(*s_trusted);
    server.set_reply({303, "moved", "/thanks"});
    for (const std::string base : {"https://formsubmit.co/", "https://localhost:8443/", "https://10.0.0.1/",
                                   "https://127.0.0.1.example.com/", "https://me@127.0.0.1:1/",
                                   "http://127.0.0.1:1/", "https://127.0.0.256/", "https://[::1]:1/"}) {
        SCOPED_TRACE(base);
        auto options = options_for(server);
        options.loopback_only = true;
        options.service_base = base;
        const auto result = send({"Hello there", std::nullopt, false, std::nullopt, {}}, options);
        ASSERT_FALSE(result.has_value());
        EXPECT_THAT(result.error(),
                    StartsWith("The loopback network profile only sends support messages to https://127.x.x.x"));
    }
    EXPECT_TRUE(server.requests().empty());

    auto options = options_for(server);
    options.loopback_only = true;
    const auto sent = send({"Hello there", std::nullopt, false, std::nullopt, {}}, options);
    ASSERT_TRUE(sent.has_value()) << sent.error();
    EXPECT_EQ(server.requests().size(), 1u);  // the POST, no redirected GET
}

TEST(SupportOptionsFromEnvironment, EndpointAndCertificatesComeFromTheEnvironment) {
    {
        test::ScopedEnv env{{"SKELVAN_SUPPORT_ENDPOINT", std::nullopt}, {"SKELVAN_SUPPORT_CA_FILE", std::nullopt}};
        const auto product = support_options_from_environment(false);
        EXPECT_EQ(product.service_base + product.form_id, std::string(k_support_service_base) + std::string(k_support_form_id));
        EXPECT_FALSE(product.loopback_only);
        EXPECT_FALSE(product.ca_file.has_value());
    }
    test::ScopedEnv env{{"SKELVAN_SUPPORT_ENDPOINT", "https://127.0.0.1:9/form"},
                        {"SKELVAN_SUPPORT_CA_FILE", "/tmp/ca.pem"}};
    const auto local = support_options_from_environment(true);
    EXPECT_EQ(local.service_base + local.form_id, "https://127.0.0.1:9/form");
    EXPECT_TRUE(local.loopback_only);
    EXPECT_EQ(local.ca_file, "/tmp/ca.pem");
}

TEST_F(SupportTicket, BlankMessageSendsNothing) {
    FormServer server(*s_trusted);
    // ASCII blanks, and Unicode ones (no-break and ideographic spaces).
    for (const char* message : {" \t\n ", "\u00A0\u3000 "}) {
        SCOPED_TRACE(message);
        const auto result = send({message, "a@b.c", true, "logs", {path("shot.png")}}, options_for(server));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "El mensaje no puede estar vacío");
    }
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace skelvan::services
