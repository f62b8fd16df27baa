// ekorvina-service: the simulated library service with its demo catalogue, for running the
// client against it on this machine (scripts/demo.sh starts it).
#include "ServiceSimulator.h"
#include "SimDemoCatalogue.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QMetaObject>
#include <QTextStream>

#include <csignal>
#include <pthread.h>
#include <thread>

int main(int argc, char* argv[])
{
    // Covers and PDFs are drawn without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // SIGINT and SIGTERM are taken by one thread that ends the event loop; every other thread
    // (made later, so they inherit the mask) leaves them alone.
    sigset_t stopSignals;
    // Blocked rather than ignored, so the signals stay pending until sigwait takes them; a thread
    // made before this mask would not inherit it.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName("ekorvina-service");

    QCommandLineParser parser;
    parser.setApplicationDescription("Simulated library service with a demo catalogue.");
    parser.addHelpOption();
    // Without --port the value is "8443".
    QCommandLineOption portOpt("port", "HTTPS port on 127.0.0.1 (default 8443).", "N", "8443");
    QCommandLineOption dataOpt("data", "Folder for the CA, certificates and demo content.", "DIR");
    QCommandLineOption pubsOpt("publications", "Add N generated publications to the catalogue.",
                               "N", "0");
    QCommandLineOption testPortOpt("connection-test-port",
                                   "Port of the connection-test responder (default port + 1; "
                                   "0 for none).",
                                   "N");
    QCommandLineOption revisedOpt("revised",
                                  "Serve the demo's full books in their second edition: a new "
                                  "version with text moved, reworded and left out.");
    parser.addOptions({portOpt, dataOpt, pubsOpt, testPortOpt, revisedOpt});
    parser.process(app);

    QTextStream out(stdout), err(stderr);
    bool ok = false;
    const int port = parser.value(portOpt).toInt(&ok);
    // 65535 is refused too because the default responder port is port + 1, which must still be a
    // valid port.
    if (!ok || port <= 0 || port > 65534) {
        err << "Invalid --port\n";
        return 2;
    }
    const int extra = parser.value(pubsOpt).toInt(&ok);
    if (!ok || extra < 0) {
        err << "Invalid --publications\n";
        return 2;
    }
    // Without the option the responder sits one above HTTPS, e.g. 8443 gives 8444, and ok still
    // holds true from the --publications check; an explicit 0 turns the responder off.
    const int testPort =
        parser.isSet(testPortOpt) ? parser.value(testPortOpt).toInt(&ok) : port + 1;
    if (!ok || testPort < 0 || testPort > 65535) {
        err << "Invalid --connection-test-port\n";
        return 2;
    }

    TServiceSimulator sim;
    TSimStartOptions options;
    options.Port = quint16(port);
    options.DataDir = parser.value(dataOpt);
    options.PublicHost = "localhost";
    // The plain listener doubles as the connection-test responder.
    options.Plain = testPort > 0;
    // With Plain false this port is not used.
    options.PlainPort = quint16(testPort);
    // Start must succeed before the catalogue is loaded; failures to start or load exit with 1,
    // bad options with 2.
    if (!sim.Start(options)) {
        err << "Cannot start: " << sim.ErrorString() << "\n";
        return 1;
    }
    // Printed to stderr and flushed before the load, which can take a while; the folder may be the
    // build's default when --data was not given.
    err << "Preparing the demo catalogue in " << sim.DataDir() << "...\n";
    err.flush();
    if (!sim.LoadDemoCatalogue(extra, parser.isSet(revisedOpt))) {
        err << "Cannot prepare the demo catalogue: " << sim.ErrorString() << "\n";
        return 1;
    }

    out << "eKorvina service at " << sim.BaseUrl() << " (API " << sim.ApiBaseUrl() << ")\n"
        << "CA certificate: " << sim.CaFile() << "\n";
    // Printed only when the simulator reports a plain port.
    if (sim.PlainPort())
        out << "Connection test responder: " << sim.PlainBaseUrl() << "\n";
    out << "Publications: " << sim.PublicationCount()
        << "; demo accounts: " << TSimDemoCatalogue::ReaderEmail << " / "
        << TSimDemoCatalogue::ReaderPassword << ", " << TSimDemoCatalogue::StudentEmail << " / "
        << TSimDemoCatalogue::StudentPassword << "\n";
    out.flush();

    std::thread waiter([&stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        // Queued, so quit runs in the main thread's event loop rather than on the waiter thread.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    // Never joined; if exec ends for another reason, the waiter stays blocked in sigwait until the
    // process exits.
    waiter.detach();
    const int rc = app.exec();
    // Runs after the event loop has ended, so a stop signal still shuts the servers down before
    // "Stopped." is printed.
    sim.Stop();
    out << "Stopped.\n";
    return rc;
}
