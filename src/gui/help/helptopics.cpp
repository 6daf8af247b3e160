#include "helptopics.h"

#include <QWidget>

// Outside any namespace, as the resource's registration requires.
static void registerManualResource() {
    Q_INIT_RESOURCE(manual);
}

namespace help {

void loadManual() {
    static const bool loaded = (registerManualResource(), true);
    Q_UNUSED(loaded);
}

namespace {

struct Topic {
    const char* objectName;
    const char* page; // below the manual's folder, with an anchor where the page has several parts
};

// Every page and dialog that has a topic of its own. A new page needs only its line here.
constexpr Topic kTopics[] = {
    {"DBViewerSHT", "getting-started.html#viewer"},
    {"LogFileListSHT", "getting-started.html#stick"},
    {"LogFileGB", "getting-started.html#stick"},
    {"DownloadGB", "getting-started.html#viewer"},
    {"ImportLogFilesDialog", "getting-started.html#folder"},
    {"ImportSummary", "getting-started.html#questions"},
    {"UnitRegisterSHT", "units.html"},
    {"SerialNumberFRM", "units.html"},
    {"EventsPage", "events.html"},
    {"FleetOverviewPage", "overview.html"},
    {"ReportSelectFL", "reports.html#print"},
    {"ReportPreview", "reports.html#print"},
    {"ClearRecrds", "reports.html#clear"},
    {"SettingsSHT", "settings.html"},
    {"RegistryBrowse", "settings.html"},
};

QUrl manualUrl(const QString& page) {
    return QUrl(QStringLiteral("qrc:/%1/%2").arg(QLatin1String(kManualName), page));
}

} // namespace

QUrl contentsUrl() {
    return manualUrl(QLatin1String(kManualName) + QStringLiteral(".html"));
}

QUrl shortcutsUrl() {
    return manualUrl(QStringLiteral("shortcuts.html"));
}

QUrl topicUrl(const QString& objectName) {
    for (const Topic& t : kTopics) {
        if (objectName == QLatin1String(t.objectName))
            return manualUrl(QLatin1String(t.page));
    }
    return {};
}

QUrl topicFor(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QUrl url = topicUrl(w->objectName());
        if (!url.isEmpty())
            return url;
    }
    return {};
}

} // namespace help
