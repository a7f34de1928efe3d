// The scripts the interoperability tests hand to the peer programs.
#pragma once

namespace psd_test {

// psd-tools: for every file argument, its merged planes as <file>.merged, each decoded layer
// channel as <file>.L<record>.C<channel id>, and <file>.layers: one line per record with its name,
// rectangle and opacity, tab-separated. A file psd-tools refuses gets <file>.error.
inline constexpr const char* kPsdToolsDump = R"PY(
import sys, traceback
from psd_tools.psd import PSD
from psd_tools.constants import Tag
for path in sys.argv[1:]:
    try:
        with open(path, 'rb') as f:
            psd = PSD.read(f)
        h = psd.header
        with open(path + '.merged', 'wb') as f:
            f.write(psd.image_data.get_data(h, False))
        lines = []
        info = psd.layer_and_mask_information.layer_info
        if info is not None and info.layer_records is not None:
            for i, (rec, chans) in enumerate(zip(info.layer_records, info.channel_image_data)):
                name = rec.name
                if rec.tagged_blocks is not None and Tag.UNICODE_LAYER_NAME in rec.tagged_blocks:
                    name = rec.tagged_blocks.get_data(Tag.UNICODE_LAYER_NAME)
                lines.append('\t'.join([name.rstrip('\0'), str(rec.top), str(rec.left), str(rec.bottom),
                                        str(rec.right), str(rec.opacity)]))
                for ci, cd in zip(rec.channel_info, chans):
                    if ci.id < -1:
                        continue
                    data = cd.get_data(rec.right - rec.left, rec.bottom - rec.top, h.depth, h.version)
                    with open('%s.L%d.C%d' % (path, i, ci.id), 'wb') as f:
                        f.write(data)
        with open(path + '.layers', 'w', encoding='utf-8') as f:
            f.write(''.join(l + '\n' for l in lines))
    except Exception:
        with open(path + '.error', 'w') as f:
            f.write(traceback.format_exc())
)PY";

// psd-tools: opens argv[1], renames every pixel layer with " ed" appended, sets its opacity to 77
// and its blend mode to screen, and saves argv[2].
inline constexpr const char* kPsdToolsEdit = R"PY(
import sys
from psd_tools import PSDImage
from psd_tools.constants import BlendMode
psd = PSDImage.open(sys.argv[1])
for layer in psd.descendants():
    if not layer.is_group():
        layer.name = layer.name + ' ed'
        layer.opacity = 77
        layer.blend_mode = BlendMode.SCREEN
psd.save(sys.argv[2])
)PY";

// An OpenRaster stack with nested groups for Krita: argv[1] is the file written.
inline constexpr const char* kOpenRaster = R"PY(
import sys, struct, zlib, zipfile
def png(w, h, seed):
    rows = b''
    for y in range(h):
        row = bytearray([0])
        for x in range(w):
            row += bytes([(x * 37 + y * 11 + seed * 50) % 256, (x * 5 + seed * 90) % 256,
                          (y * 23 + seed * 7) % 256, 255 if (x + y + seed) % 4 else 128])
        rows += bytes(row)
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
stack = '''<?xml version="1.0" encoding="UTF-8"?>
<image version="0.0.1" w="24" h="16">
 <stack>
  <layer name="Oben" src="data/a.png" x="2" y="1" opacity="1.0" visibility="visible"/>
  <stack name="Außen" opacity="1.0" visibility="visible">
   <layer name="Mitte" src="data/b.png" x="0" y="0" opacity="1.0" visibility="visible"/>
   <stack name="Innen" opacity="1.0" visibility="visible">
    <layer name="Tief" src="data/c.png" x="5" y="3" opacity="1.0" visibility="visible"/>
   </stack>
  </stack>
  <layer name="Hintergrund" src="data/d.png" x="0" y="0" opacity="1.0" visibility="visible"/>
 </stack>
</image>
'''
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'image/openraster')
    z.writestr(zipfile.ZipInfo('stack.xml'), stack)
    for name, w, h, seed in (('a', 7, 5, 1), ('b', 24, 16, 2), ('c', 9, 6, 3), ('d', 24, 16, 4)):
        z.writestr(zipfile.ZipInfo('data/%s.png' % name), png(w, h, seed))
    z.writestr(zipfile.ZipInfo('mergedimage.png'), png(24, 16, 5))
)PY";

// GIMP: helpers for the batch run; `save` writes the image as PSD, `resave` opens a file and saves
// it.
inline constexpr const char* kGimpHelpers = R"SCM(
(define (save img file)
  (file-psd-save RUN-NONINTERACTIVE img (car (gimp-image-get-active-drawable img)) file file 1 0))
(define (resave in out)
  (let ((img (car (gimp-file-load RUN-NONINTERACTIVE in in)))) (save img out)))
(define (fill layer r g b)
  (gimp-context-set-foreground (list r g b))
  (gimp-drawable-fill layer FILL-FOREGROUND))
(define (gimp-files dir)
  (let* ((img (car (gimp-image-new 32 20 RGB)))
         (bg (car (gimp-layer-new img 32 20 RGBA-IMAGE "Bottom" 100 LAYER-MODE-NORMAL)))
         (group (car (gimp-layer-group-new img)))
         (inner (car (gimp-layer-new img 10 7 RGBA-IMAGE "Inner ä" 100 LAYER-MODE-SCREEN)))
         (top (car (gimp-layer-new img 9 5 RGBA-IMAGE "Top" 60 LAYER-MODE-MULTIPLY))))
    (gimp-image-insert-layer img bg 0 0)
    (gimp-image-insert-layer img group 0 0)
    (gimp-item-set-name group "Folder")
    (gimp-image-insert-layer img inner group 0)
    (gimp-image-insert-layer img top 0 0)
    (gimp-layer-set-offsets inner 4 6)
    (gimp-layer-set-offsets top 3 4)
    (fill bg 200 30 10)
    (fill inner 20 220 90)
    (fill top 10 120 250)
    (gimp-image-select-ellipse img CHANNEL-OP-REPLACE 5 5 12 8)
    (gimp-drawable-edit-clear bg)
    (gimp-selection-none img)
    (gimp-layer-add-mask top (car (gimp-layer-create-mask top ADD-MASK-BLACK)))
    (gimp-image-set-active-layer img top)
    (save img (string-append dir "/gimp_layers.psd"))
    (gimp-image-convert-precision img PRECISION-U16-GAMMA)
    (save img (string-append dir "/gimp_layers16.psd"))
    (gimp-image-convert-grayscale img)
    (save img (string-append dir "/gimp_gray16.psd"))))
)SCM";

}  // namespace psd_test
