#pragma once

// A PNG of an image in a palette, encoded on several threads at once.

#include <QImage>
#include <QList>

#include <vector>

// The PNG of image (32 bits a pixel, alpha ignored) in the palette colours
// (1 to 256 entries): each pixel the nearest of them (the first of equals),
// exact for a colour in the palette. The same bytes on any number of CPUs.
// Throws std::runtime_error for an empty image or palette, or when zlib fails.
std::vector<char> encodePalettePng(const QImage &image, const QList<QRgb> &colours);
