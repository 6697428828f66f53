// Drawing of the en-face plot: the height map of the chosen boundary on the
// square display, the interpolation overlay and the frame indicator.

#include <QDoubleSpinBox>
#include <QSignalBlocker>

#include "LamivorRenderPass.h"
#include "EnfaceSquare.h"
#include "ViewRendering.h"
#include "plotkit/ImageItem.h"
#include "quilmo/utils/IndicatorPlot.h"
#include "ui_Tovaril.h"

namespace {

// The en-face colour window as display levels (the spin boxes hold fractions of 255).
plotkit::Levels enface_levels(const Ui_Lamivor& ui) {
    return {ui.doubleSpinBox_enfaceA_cmbar_low->value() * 255, ui.doubleSpinBox_enfaceA_cmbar_high->value() * 255};
}

}  // namespace

void Lamivor::_drawEnfaceImage(RenderPass& pass) {
    if (!pass.curve_data) {
        imgItem_enface->clear();
        return;
    }
    const std::string key = _get_slab_key();
    const quilmo::Curve height =
        lamivor::boundary_height_map(*pass.curve_data, key, lamivor::flatten_shown(parentWindow));
    xt::xarray<float> image = lamivor::enface_image(height, isTranspose);
    // Measured on the boundary as stored, so transposing changes neither side nor scale.
    _update_enface_square_state(pass.curve_data->curves.at(key));
    if (image.size() == 0) {
        // A boundary without frames or columns has nothing to show.
        imgItem_enface->clear();
        return;
    }
    const auto square = lamivor::_nearest_square_upsample(std::make_shared<const xt::xarray<float>>(std::move(image)));
    imgItem_enface->setImage(square->data(), int(square->shape()[0]), int(square->shape()[1]), enface_levels(*ui));
}

void Lamivor::_drawEnfaceInterp(RenderPass&) {
    if (!interp_key_curve_ranges) {
        imgItem_enface_interp_line->clear();
        return;
    }
    const std::string key = _get_slab_key();
    const auto it = interp_key_curve_ranges->find(key);
    if (it == interp_key_curve_ranges->end())
        throw std::out_of_range("the interpolation key samples have no boundary \"" + key + "\"");
    auto rgba = lamivor::interp_overlay_rgba(it->second, isTranspose);
    if (rgba.size() == 0) {
        imgItem_enface_interp_line->clear();
        return;
    }
    const auto square = lamivor::_nearest_square_upsample(
        std::make_shared<const xt::xarray<std::uint8_t>>(std::move(rgba)));
    imgItem_enface_interp_line->setImageRGBA(square->data(), int(square->shape()[0]), int(square->shape()[1]), 4,
                                             plotkit::Levels{0.0, 255.0});
}

void Lamivor::_drawEnfaceIndicator(RenderPass& pass, bool browse_mode) {
    if (!pass.curve_data) {
        _enface_indicator_ready = false;
        enface_plot->clear();
        return;
    }
    const int frame_number = lamivor::frame_number(parentWindow);
    const auto slab = pass.curve_data->curves.find(_get_slab_key());
    if (slab != pass.curve_data->curves.end()) _update_enface_square_state(slab->second);
    // The middle of the display rows that show the current frame: the stretch
    // gives the first and last frames narrower bands than the others.
    const double p = lamivor::enfaceFramePosition(std::size_t(_enface_frame_count), std::size_t(_enface_display_side),
                                                  frame_number - 1);

    if (browse_mode && _enface_indicator_ready) {
        // Moving the indicator from here must not come back as a user's choice of frame.
        const QSignalBlocker blocker(enface_plot);
        enface_plot->setIndicatorPos({p, p});
        enface_plot->plot();
        return;
    }
    imgItem_enface->setLevels(enface_levels(*ui));
    enface_plot->set_added_items({imgItem_enface, imgItem_enface_interp_line});
    enface_plot->setPlotSize({double(_enface_display_side), double(_enface_display_side)});
    {
        const QSignalBlocker blocker(enface_plot);
        enface_plot->setIndicatorPos({p, p});
        enface_plot->setTransposed(isTranspose);
        enface_plot->setDirection(indicatorDirection);
        enface_plot->plot();
    }
    _enface_indicator_ready = true;
}
