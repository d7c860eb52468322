#include "shell/desktop.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <spdlog/spdlog.h>
#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "app/application.hpp"
#include "logging/logging.hpp"
#include "models/events.hpp"
#include "shell/app_identity.hpp"
#include "shell/app_scheme.hpp"
#include "shell/bridge.hpp"
#include "shell/desktop_shell_port.hpp"
#include "shell/drop_forwarder.hpp"
#include "shell/main_window.hpp"
#include "shell/notifier.hpp"
#include "shell/single_instance.hpp"
#include "shell/termination.hpp"
#include "shell/test_hooks.hpp"
#include "shell/tray.hpp"
#include "web/stream_listener.hpp"

// The icons live in a resource of this static library: register them
// explicitly, the linker would otherwise drop the unreferenced object.
static void init_shell_resources() { Q_INIT_RESOURCE(shell); }

namespace skelvan::shell {

namespace {

constexpr auto k_exit_save_limit = std::chrono::seconds(3);
constexpr int k_page_reloads = 5;

QString open_source_event() {
    return QString::fromUtf8(models::k_open_source_event.data(),
                             static_cast<qsizetype>(models::k_open_source_event.size()));
}

// Ends the process with `code`. The engine session is not shut down in an
// orderly way, and the pool's endless tasks (the monitor) are never joined:
// destructors would only risk turning a clean exit into a hang.
[[noreturn]] void end_process(int code) {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

[[noreturn]] void fatal(const std::string& message) {
    std::cerr << message << std::endl;
    end_process(101);
}

QIcon app_icon() {
    QIcon icon;
    for (const char* size : {"32", "128", "256"}) {
        icon.addFile(QStringLiteral(":/icons/skelvan-%1.png").arg(QLatin1String(size)));
    }
    return icon;
}

// An off-the-record profile: the page keeps nothing on disk, and it can only
// reach the app's own origin.
QWebEngineProfile* make_profile(QObject* owner) {
    auto* profile = new QWebEngineProfile(owner);
    profile->installUrlSchemeHandler(k_app_scheme, new AppSchemeHandler(profile));
    profile->setUrlRequestInterceptor(new AppOnlyInterceptor(profile));
    QWebEngineSettings* s = profile->settings();
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    return profile;
}

// Qt's qwebchannel.js in the page's own world before any page script runs,
// so `QWebChannel` and `qt.webChannelTransport` exist when the page starts.
void inject_web_channel_script(QWebEnginePage& page) {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) fatal("Failed to load qwebchannel.js from the Qt resources");
    QWebEngineScript script;
    script.setName(QStringLiteral("qwebchannel"));
    script.setSourceCode(QString::fromUtf8(file.readAll()));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page.scripts().insert(script);
}

QString json_string(const QString& text) {
    return QString::fromStdString(nlohmann::json(text.toStdString()).dump());
}

QStringList to_qt(const std::vector<std::string>& list) {
    QStringList out;
    for (const std::string& s : list) out << QString::fromStdString(s);
    return out;
}

}  // namespace

int run_desktop(const app::CommandLine& options, int argc, char** argv) {
    set_app_identity();
    register_app_scheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qt(argc, argv);
    init_shell_resources();
    QApplication::setApplicationName(QStringLiteral("Skelvan"));
    QApplication::setApplicationVersion(QString::fromLatin1(app::k_version));
    QApplication::setDesktopFileName(QString::fromLatin1(app::k_app_id));
    QApplication::setWindowIcon(app_icon());
    // The window hides to the tray; only an explicit exit ends the app.
    QApplication::setQuitOnLastWindowClosed(false);

    // One instance per data folder: a later start hands over its sources.
    const QStringList sources = normalize_sources(to_qt(options.sources), QDir::current());
    SingleInstance instance(instance_server_name(app::resolve_data_dir(options.data_dir)));
    QString instance_problem;
    switch (instance.claim(sources, &instance_problem)) {
        case SingleInstance::Claim::handed_over:
            return 0;
        case SingleInstance::Claim::no_answer:
            std::cerr << "Skelvan is already running with this data folder but did not answer" << std::endl;
            return 101;
        case SingleInstance::Claim::primary:
            break;
    }

    QWebEngineProfile* profile = make_profile(&qt);
    auto* window = new MainWindow(profile);
    auto* bridge = new Bridge(window, &qt);
    auto* channel = new QWebChannel(&qt);
    channel->registerObject(QStringLiteral("skelvan"), bridge);
    inject_web_channel_script(*window->page());
    window->page()->setWebChannel(channel);
    auto* drops = new DropForwarder(
        [bridge](const QString& type, const QStringList& paths) { bridge->forward_drag(type, paths); },
        window);
    drops->watch(window->view());
    QObject::connect(window->page(), &QWebEnginePage::loadStarted, bridge,
                     [bridge] { bridge->page_load_started(); });
    // A crashed page process leaves a blank window: load the page again, a
    // few times at most so that a page that always crashes cannot spin.
    QObject::connect(
        window->page(), &QWebEnginePage::renderProcessTerminated, window,
        [window, reloads = 0](QWebEnginePage::RenderProcessTerminationStatus status, int code) mutable {
            if (status == QWebEnginePage::NormalTerminationStatus) return;
            const bool reload = reloads++ < k_page_reloads;
            logging::logger("skelvan")->warn("The page's process ended (status {}, exit code {}){}",
                                             static_cast<int>(status), code,
                                             reload ? "; loading it again" : "");
            if (reload) window->page()->load(start_url());
        });
    window->page()->load(start_url());
    window->show();

    std::unique_ptr<Notifier> notifier = make_notifier();
    auto* port = new DesktopShellPort(*bridge, *notifier);

    // The setup step: data folder, logging, engine, dispatcher. The event
    // loop is not running, so no command is served before it is done.
    auto started = app::Application::start(options, *port);
    if (!started) {
        instance.stop();
        fatal(started.error());
    }
    app::Application& core = **started;
    const auto log = logging::logger("skelvan");
    if (!instance_problem.isEmpty()) log->warn("{}", instance_problem.toStdString());
    bridge->attach(&core.dispatcher());
    // Statistics are built only while the page listens, and a page that has
    // just (re)started gets the whole list in its next event.
    bridge->set_live_listener([port, stats = core.stats()](bool live) {
        port->set_page_live(live);
        if (live) stats->reset();
    });
    // Partly downloaded videos play from here, in a player or in the window.
    auto streams = std::make_unique<web::StreamListener>(core.engine());
    set_stream_port(streams->port());
    write_stream_address(streams->address());

    window->set_close_handler([&core, window] {
        // Read the setting on the pool; hide or quit back on the main thread.
        boost::asio::post(core.pool(), [engine = core.engine(), window] {
            const bool to_tray = engine->get_config().close_to_tray;
            QMetaObject::invokeMethod(
                window,
                [to_tray, window] {
                    // Without a system tray a hidden window could never come back.
                    if (to_tray && QSystemTrayIcon::isSystemTrayAvailable()) {
                        logging::logger("skelvan")->debug("Close request: hiding the window to the tray");
                        window->hide();
                    } else {
                        logging::logger("skelvan")->debug("Close request: exiting");
                        QCoreApplication::exit(0);
                    }
                },
                Qt::QueuedConnection);
        });
    });

    auto* tray =
        new Tray(*window, dispatched_tray_actions(core.dispatcher(), [] { QCoreApplication::exit(0); }), &qt);
    notifier->set_tray(tray->icon());

    core.start_monitor();

    for (const QString& source : sources)
        bridge->send_when_page_live(open_source_event(), json_string(source));
    instance.set_receiver([window, bridge, log](const QStringList& handed) {
        log->info("Second start handed over {} source(s)", handed.size());
        if (window->isMinimized()) window->showNormal();
        show_and_focus(*window);
        for (const QString& source : handed)
            bridge->send_when_page_live(open_source_event(), json_string(source));
    });
    install_test_hooks(*window, *bridge);
    exit_on_termination_signals(&qt);

    const int code = QApplication::exec();
    log->info("Exiting with status {}", code);
    streams.reset();
    core.save_before_exit(k_exit_save_limit);
    instance.stop();
    end_process(code);
}

}  // namespace skelvan::shell
