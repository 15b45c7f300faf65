#pragma once

#include <QWidget>

#include <vector>

class LessonRatingButton;
class LessonRatingCommentEditor;
class LessonRatingHeaderView;
class LessonRatingModel;
class QLabel;
class QScrollArea;

// The whole content of the rating window: the sections in a scroll area (header, score cards, tag
// chips, comment), a divider and the footer. It keeps no state of its own: every change of the
// model renders it again, and every control hands its action to the model.
class LessonRatingRootView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kChipColumns = 3;

    explicit LessonRatingRootView(LessonRatingModel &model, QWidget *parent = nullptr);

    // The parts, for tests and the window's driver.
    QScrollArea *scrollArea() const { return scroll_; }
    LessonRatingHeaderView *header() const { return header_; }
    const std::vector<LessonRatingButton *> &scoreCards() const { return cards_; }
    const std::vector<LessonRatingButton *> &tagChips() const { return chips_; }
    QLabel *hostNameLabel() const { return hostName_; }
    QLabel *hint() const { return hint_; }
    LessonRatingCommentEditor *commentEditor() const { return editor_; }
    QLabel *footerMessage() const { return message_; }
    LessonRatingButton *closeButton() const { return close_; }
    LessonRatingButton *submitButton() const { return submit_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildSections();
    QWidget *buildScoreCards();
    QWidget *buildTagSection();
    QWidget *buildDetailSection();
    QWidget *buildFooter();
    void render();

    LessonRatingModel &model_;
    QScrollArea *scroll_ = nullptr;
    LessonRatingHeaderView *header_ = nullptr;
    std::vector<LessonRatingButton *> cards_;
    std::vector<LessonRatingButton *> chips_;
    QLabel *hostName_ = nullptr;
    QLabel *hint_ = nullptr;
    LessonRatingCommentEditor *editor_ = nullptr;
    QLabel *message_ = nullptr;
    LessonRatingButton *close_ = nullptr;
    LessonRatingButton *submit_ = nullptr;
};
