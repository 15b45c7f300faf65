/*
 * Builds a segmenter from a model choice and a directory: the file is read whole,
 * SegmentationGraph parses it, and a SelfieSegmenter takes over the graph. Both ways to fail come
 * back as errors that name the path.
 */
#include "platform/vision/PersonSegmenter.h"

#include "platform/vision/SelfieSegmenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace qv::vision {

QString PersonSegmenter::fileName(Model model)
{
    return model == Model::square ? QStringLiteral("selfie_segmentation.tflite")
                                  : QStringLiteral("selfie_segmentation_landscape.tflite");
}

QString PersonSegmenter::modelDirectory()
{
    // A variable that is set but empty counts as not set.
    const QString override = qEnvironmentVariable("QUORVANE_SEGMENTATION_MODEL_DIR");
    if (!override.isEmpty())
        return override;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("segmentation"));
}

Result<std::shared_ptr<PersonSegmenter>> PersonSegmenter::create(Model model, const QString &directory)
{
    const QString path = QDir(directory).filePath(fileName(model));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error {QStringLiteral("PersonSegmenter"), 2,
                      QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    // The graph copies what it needs, so the file's bytes may go after this call.
    auto graph = SegmentationGraph::load(file.readAll());
    if (!graph) {
        Error error = graph.error();
        // The graph sees bytes only, so the path is added here.
        error.message = path + QStringLiteral(": ") + error.message;
        return error;
    }
    return std::shared_ptr<PersonSegmenter>(std::make_shared<SelfieSegmenter>(std::move(graph).value()));
}

} // namespace qv::vision
