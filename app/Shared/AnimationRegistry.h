#pragma once

#include <QAbstractAnimation>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

// The running animations of one animated thing, by key ("quorvane.speaking.wave"), so that owners
// and checks can ask whether an animation is in place and the same key never runs twice.
class AnimationRegistry {
public:
    AnimationRegistry() = default;
    AnimationRegistry(const AnimationRegistry &) = delete;
    AnimationRegistry &operator=(const AnimationRegistry &) = delete;

    // Starts `animation` under `key`, replacing (and stopping) whatever ran there.
    QAbstractAnimation &add(const QString &key, std::unique_ptr<QAbstractAnimation> animation);
    // Stops and drops the animation under `key`, if any.
    void remove(const QString &key);
    // The animation under `key`, or nullptr.
    QAbstractAnimation *animation(const QString &key) const;
    QStringList keys() const;

private:
    std::map<QString, std::unique_ptr<QAbstractAnimation>> animations_;
};
