#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tarnwick {

// Up to three screenshots for a feedback report: a 100 × 100 thumbnail per file with its size and a
// remove button, and an "添加" tile that opens the system's file dialog for images. Files are checked
// (type, size, content) before they are taken; refusals are toasted. Every change is announced as the
// new path list.
class FeedbackScreenshotPicker : public QWidget {
    Q_OBJECT
public:
    // Returns the files the user chose (empty when cancelled).
    using FileChooser = std::function<QStringList(QWidget* parent)>;

    explicit FeedbackScreenshotPicker(QWidget* parent = nullptr);

    // Starts from these paths, keeping only files that still exist; announces nothing.
    void setPaths(const QStringList& paths);
    const QStringList& paths() const { return m_paths; }
    // Tests replace the system dialog.
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    // Adds chosen files as if picked in the dialog.
    void addFiles(const QStringList& files);
    void removeAt(int index);
    QPushButton* addButton() const { return m_add; }

signals:
    void pathsChanged(const QStringList& paths);

private:
    void chooseFiles();
    void rebuild();
    void restyle();
    QWidget* thumbnail(const QString& path, int index);

    QStringList m_paths;
    FileChooser m_chooser;
    QHBoxLayout* m_tiles;
    QPushButton* m_add;
    QLabel* m_limitNote;
    QList<QWidget*> m_thumbnails;
};

} // namespace tarnwick
