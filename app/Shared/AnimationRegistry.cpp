/*
 * Owns animations in a map by key; starting one under a taken key first stops and destroys its
 * predecessor.
 */
#include "app/Shared/AnimationRegistry.h"

QAbstractAnimation &AnimationRegistry::add(const QString &key, std::unique_ptr<QAbstractAnimation> animation)
{
    // `emplace` leaves an existing entry in place, so without this the new animation would not be
    // stored.
    remove(key);
    QAbstractAnimation &added = *animation;
    animations_.emplace(key, std::move(animation));
    added.start();
    return added;
}

void AnimationRegistry::remove(const QString &key)
{
    const auto found = animations_.find(key);
    if (found == animations_.end())
        return;
    found->second->stop();
    animations_.erase(found);
}

QAbstractAnimation *AnimationRegistry::animation(const QString &key) const
{
    const auto found = animations_.find(key);
    return found == animations_.end() ? nullptr : found->second.get();
}

QStringList AnimationRegistry::keys() const
{
    QStringList out;
    for (const auto &[key, animation] : animations_)
        out << key;
    return out;
}
