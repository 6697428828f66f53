#pragma once
// The model file manager: makes the segmentation model file available.
