/*
 * Makes the annotation service on the shared system clock and Qt scheduler.
 */
#include "sdk/Annotation/ScreenAnnotation.h"

#include "sdk/Annotation/ScreenAnnotationService.h"

namespace Quorvane {

std::shared_ptr<ScreenAnnotation> createScreenAnnotation()
{
    return std::make_shared<ScreenAnnotationService>();
}

} // namespace Quorvane
