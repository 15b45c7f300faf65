#pragma once

#include "platform/base/Result.h"

#include <QImage>
#include <QString>

#include <memory>

namespace qv::vision {

// Finds the person in a picture. Any thread; calls from several threads take turns.
class PersonSegmenter {
public:
    // The two networks of the selfie segmentation model: a 256 x 256 square one, and a 256 x 144
    // landscape one that costs about half as much and suits 16:9 pictures.
    enum class Model { square, landscape };

    virtual ~PersonSegmenter() = default;

    // A one-channel 8-bit mask (QImage::Format_Grayscale8) of the picture's size: 255 where the
    // person is, 0 for the background, grey along the edge. Any size and format in (the picture is
    // scaled to the network's input); an error for a null picture.
    virtual Result<QImage> segment(const QImage &picture) = 0;

    // The model file's name in the model directory.
    static QString fileName(Model model);
    // QUORVANE_SEGMENTATION_MODEL_DIR when set, else the "segmentation" folder next to the
    // executable, where the build and every installed copy put the model files.
    static QString modelDirectory();
    // Loads `model` from `directory`: an error naming the file when it cannot be read, or naming
    // the operator when the file holds one that the kernels do not implement.
    static Result<std::shared_ptr<PersonSegmenter>> create(Model model, const QString &directory = modelDirectory());
};

} // namespace qv::vision
