#pragma once
#include <QWidget>

class QListWidget;
class QTextBrowser;
class QUrl;

namespace qel {

// The help viewer: the list of topics on the left, the topic on the right. One window,
// reused by every request; it lives beside the program's windows and ends with the program.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // The default topic, shown by Help > Contents and F1.
    static inline const QString DefaultTopic = QStringLiteral("index.htm");

    // Opens (or raises) the help window at a topic file name; empty for the default topic.
    static void Open(const QString &topic);
    // The window while it exists, or null.
    static HelpWindow *Instance();
    // The folder of the topics, unless set otherwise: that of the installed program
    // (share/ruxs4-qel/help beside its bin folder) when it holds the default topic, else
    // "help" beside the program (a build tree, Windows).
    static QString HelpFolder();
    static QString HelpFolderFor(const QString &programFolder);
    static void SetHelpFolder(const QString &folder);

    // File name of the topic shown ("BatchAdd.htm"), empty when none.
    QString CurrentTopic() const;

    QListWidget *Contents = nullptr;
    QTextBrowser *Topic = nullptr;

private:
    HelpWindow();
    void LoadContents();
    void ShowTopic(const QString &topic);
    void TopicChanged(const QUrl &source);
};

} // namespace qel
