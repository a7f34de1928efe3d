// The file commands read their parameters as their hand-written readers did: required paths,
// formats and folders, numbers as given, flags with their defaults. The outcomes below were
// recorded from the hand-written readers.
#include <gtest/gtest.h>

#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace declared_readers_file_test {
namespace {

using namespace testing;

// Each row gives a command id, its JSON parameters and the exact outcome: "=> " with the result,
// or "error: " with the message. Row pairs pin the order of checks: Image Processor with both
// input 5 and output 3 reports the input, so the output is checked later. Others separate a wrong
// type from a bad value: in the lookup tables, 2.0 is not an unsigned integer and falls back to
// 33, while 1 is raised to 2. For placeLinked, scale 50 turns 32 pixels into 16, and centre 4,4
// gives bounds from 4-8=-4 to 4+8=12. The optional fourth field names a further command; with
// invert there, the expected table starts at 1 1 1 and ends at 0 0 0.
const reader_rows::Row kFileRows[] = {
    // Save a Copy: a required path, JPEG quality as a finite number, the layers flag.
    {"file.saveACopy", R"j({})j",
     "error: invalid parameters for `file.saveACopy`: missing \"path\""},
    {"file.saveACopy", R"j({"path":""})j",
     "error: invalid parameters for `file.saveACopy`: missing \"path\""},
    {"file.saveACopy", R"j({"path":5})j",
     "error: invalid parameters for `file.saveACopy`: missing \"path\""},
    {"file.saveACopy", R"j({"path":"$tmp/a.jpg","quality":"x","layers":"no"})j",
     "=> {\"path\":\"$tmp/a.jpg\",\"warnings\":[\"2 layer(s) flattened; layers, masks and blend "
     "modes are not kept\",\"lossy compression\"]}"},
    {"file.saveACopy", R"j({"path":"$tmp/a.jpg","quality":40,"layers":false})j",
     "=> {\"path\":\"$tmp/a.jpg\",\"warnings\":[\"lossy compression\"]}"},
    {"file.saveACopy", R"j({"path":"$tmp/a.tif","tiffLayers":1,"pdfEditing":0})j",
     "=> {\"path\":\"$tmp/a.tif\",\"warnings\":[\"2 layer(s) flattened; layers, masks and blend "
     "modes are not kept\"]}"},
    {"file.saveACopy", R"j({"path":"$tmp/none/a.png"})j",
     "=> {\"path\":\"$tmp/none/a.png\",\"warnings\":[\"2 layer(s) flattened; layers, masks and "
     "blend modes are not kept\"]}"},
    {"file.saveACopy", R"j({"path":"$tmp/a.tif","tiffLayers":true,"quality":1e300})j",
     "=> {\"path\":\"$tmp/a.tif\",\"warnings\":[]}"},
    {"file.saveACopy", R"j({"path":"$tmp/a.pdf","pdfEditing":false,"layers":true})j",
     "=> {\"path\":\"$tmp/a.pdf\",\"warnings\":[]}"},
    {"file.saveACopy", R"j({"path":"$tmp/a.nope"})j",
     "error: $tmp/a.nope: unknown file format: $tmp/a.nope"},
    // Open As: a required path, the format under "as" or its older name "format".
    {"file.openAs", R"j({"path":null})j",
     "error: invalid parameters for `file.openAs`: missing \"path\""},
    {"file.openAs", R"j({"path":"$tmp/doc.png","as":"png"})j",
     "=> {\"color\":{\"action\":\"untagged\",\"ask\":false,\"missing\":true,\"policy\":\"preserve\",\"working\":\"sRGB IEC61966-2.1\"},\"document\":1,\"warnings\":[]}"},
    {"file.openAs", R"j({"path":"$tmp/doc.png","format":"jpg"})j",
     "=> {\"color\":{\"action\":\"untagged\",\"ask\":false,\"missing\":true,\"policy\":\"preserve\",\"working\":\"sRGB IEC61966-2.1\"},\"document\":1,\"warnings\":[]}"},
    {"file.openAs", R"j({"path":"$tmp/doc.png","as":7,"format":"jpg"})j",
     "=> {\"color\":{\"action\":\"untagged\",\"ask\":false,\"missing\":true,\"policy\":\"preserve\",\"working\":\"sRGB IEC61966-2.1\"},\"document\":1,\"warnings\":[]}"},
    {"file.openAs", R"j({"path":"$tmp/doc.png","as":"..png"})j",
     "=> {\"color\":{\"action\":\"untagged\",\"ask\":false,\"missing\":true,\"policy\":\"preserve\",\"working\":\"sRGB IEC61966-2.1\"},\"document\":1,\"warnings\":[]}"},
    // Close Others: the one to keep by an unsigned index, anything else the active one.
    {"file.closeOthers", R"j({"document":0})j", "=> {\"closed\":0}"},
    {"file.closeOthers", R"j({"document":3})j",
     "error: invalid parameters for `file.closeOthers`: no document 3"},
    {"file.closeOthers", R"j({"document":"0"})j", "=> {\"closed\":0}"},
    {"file.closeOthers", R"j({"document":-1})j", "=> {\"closed\":0}"},
    // Place: a required path.
    {"file.placeEmbedded", R"j({"path":""})j",
     "error: invalid parameters for `file.placeEmbedded`: missing \"path\""},
    {"file.placeLinked", R"j({"path":[]})j",
     "error: invalid parameters for `file.placeLinked`: missing \"path\""},
    {"file.placeEmbedded", R"j({"path":"$tmp/doc.png","scale":"x","fit":0})j",
     "=> {\"bounds\":[0.0,0.0,32.0,32.0],\"layer\":$id,\"scale\":100.0}"},
    {"file.placeLinked", R"j({"path":"$tmp/doc.png","scale":50,"center":[4,4]})j",
     "=> {\"bounds\":[-4.0,-4.0,12.0,12.0],\"layer\":$id,\"scale\":50.0}"},
    // PDF import: a required path before anything else is read.
    {"file.importPdf", R"j({"pages":"x"})j",
     "error: invalid parameters for `file.importPdf`: missing \"path\""},
    {"file.importPdf", R"j({"path":"$tmp/missing.pdf","pages":"x"})j",
     "error: $tmp/missing.pdf: No such file or directory (os error 2)"},
    {"file.importPdf", R"j({"path":"$tmp/doc.png","resolution":1e300})j",
     "error: $tmp/doc.png: unsupported: PDF: can't read this file (no objects found)"},
    // Fit Image: finite sides (anything else the document's), at least 1.
    {"file.automate.fitImage", R"j({"width":16,"height":"x"})j",
     "=> {\"changed\":true,\"height\":16.0,\"width\":16.0}"},
    {"file.automate.fitImage", R"j({"width":-5,"height":1e300})j",
     "=> {\"changed\":true,\"height\":1.0,\"width\":1.0}"},
    {"file.automate.fitImage", R"j({"width":64,"dontEnlarge":true})j",
     "=> {\"changed\":false,\"height\":32.0,\"width\":32.0}"},
    {"file.automate.fitImage",
     R"j({"width":64,"height":64,"dontEnlarge":1,"resample":"lanczos"})j",
     "=> {\"changed\":true,\"height\":64.0,\"width\":64.0}"},
    {"file.automate.fitImage", R"j({"width":64,"height":64,"dontEnlarge":1,"resample":"nope"})j",
     "error: invalid parameters for `image.imageSize`: unknown resample `nope` "
     "(bicubic|bilinear|nearest|lanczos|preserveDetails|none)"},
    {"file.automate.fitImage", R"j({"width":8,"height":8,"resample":5})j",
     "=> {\"changed\":true,\"height\":8.0,\"width\":8.0}"},
    // Batch: steps first, then the input, then a required output folder.
    {"file.automate.batch", R"j({})j",
     "error: invalid parameters for `file.automate.batch`: missing \"steps\""},
    {"file.automate.batch", R"j({"action":[]})j",
     "error: invalid parameters for `file.automate.batch`: missing \"input\" (folder or array of "
     "files)"},
    {"file.automate.batch", R"j({"steps":[],"input":5})j",
     "error: invalid parameters for `file.automate.batch`: missing \"input\" (folder or array of "
     "files)"},
    {"file.automate.batch", R"j({"steps":[],"files":["$tmp/doc.png"]})j",
     "error: invalid parameters for `file.automate.batch`: missing \"output\""},
    {"file.automate.batch", R"j({"steps":[],"input":"$tmp","output":""})j",
     "error: invalid parameters for `file.automate.batch`: missing \"output\""},
    {"file.automate.batch",
     R"j({"steps":[["layer.flattenImage"]],"input":["$tmp/doc.png",3],"output":"$tmp/empty","format":".PNG"})j",
     "=> {\"errors\":[],\"files\":[\"$tmp/empty/doc.png\"]}"},
    {"file.automate.batch", R"j({"steps":[],"input":"$tmp","output":"$tmp/empty","format":7})j",
     "=> {\"errors\":[],\"files\":[\"$tmp/empty/doc.png\"]}"},
    // Batch: the steps are all read before any command is looked up, and every step before the
    // input; the export options as the other exports read them.
    {"file.automate.batch", R"j({"steps":null})j",
     "error: invalid parameters for `file.automate.batch`: \"steps\" must be an array"},
    {"file.automate.batch", R"j({"steps":5,"input":5})j",
     "error: invalid parameters for `file.automate.batch`: \"steps\" must be an array"},
    {"file.automate.batch", R"j({"steps":[5]})j",
     "error: invalid parameters for `file.automate.batch`: each step is [id, params] or "
     "{\"command\", \"params\"}"},
    {"file.automate.batch", R"j({"steps":[[3]]})j",
     "error: invalid parameters for `file.automate.batch`: step id must be a string"},
    {"file.automate.batch", R"j({"steps":[[]]})j",
     "error: invalid parameters for `file.automate.batch`: each step is [id, params] or "
     "{\"command\", \"params\"}"},
    {"file.automate.batch", R"j({"steps":[{"params":{}}]})j",
     "error: invalid parameters for `file.automate.batch`: step needs \"command\""},
    {"file.automate.batch", R"j({"steps":[["nope.one"],7]})j",
     "error: invalid parameters for `file.automate.batch`: each step is [id, params] or "
     "{\"command\", \"params\"}"},
    {"file.automate.batch", R"j({"steps":[["nope.one"]],"input":5})j",
     "error: invalid parameters for `file.automate.batch`: unknown command `nope.one` in the "
     "action"},
    {"file.automate.batch", R"j({"steps":["layer.flattenImage",{"id":"nope.two"}]})j",
     "error: invalid parameters for `file.automate.batch`: unknown command `nope.two` in the "
     "action"},
    {"file.automate.batch",
     R"j({"steps":[{"id":"layer.flattenImage","params":{}}],"input":"$tmp","output":"$tmp/empty","format":"jpg","quality":"x","tiffLayers":true})j",
     "=> {\"errors\":[],\"files\":[\"$tmp/empty/doc.jpg\"]}"},
    {"file.automate.batch",
     R"j({"steps":[{"command":"image.imageSize","params":{"width":8}}],"input":["$tmp/doc.png"],"output":"$tmp/empty","format":"tif","tiffLayers":true,"quality":12})j",
     "=> {\"errors\":[],\"files\":[\"$tmp/empty/doc.tif\"]}"},
    // Image Processor: the input, then a required output; the fit box from positive finite sides.
    {"file.scripts.imageProcessor", R"j({"output":"$tmp"})j",
     "error: invalid parameters for `file.scripts.imageProcessor`: missing \"input\" (folder or "
     "array of files)"},
    {"file.scripts.imageProcessor", R"j({"input":"$tmp","output":3})j",
     "error: invalid parameters for `file.scripts.imageProcessor`: missing \"output\""},
    {"file.scripts.imageProcessor",
     R"j({"input":["$tmp/doc.png"],"output":"$tmp/empty","format":"png","width":8,"height":-1})j",
     "=> {\"errors\":[],\"files\":[\"$tmp/empty/doc.png\"]}"},
    {"file.scripts.imageProcessor",
     R"j({"input":["$tmp/doc.png"],"output":"$tmp/empty","format":5,"width":"8","convertToSrgb":1})j",
     "=> {\"errors\":[],\"files\":[\"$tmp/empty/doc.jpg\"]}"},
    {"file.scripts.imageProcessor", R"j({"input":5,"output":3})j",
     "error: invalid parameters for `file.scripts.imageProcessor`: missing \"input\" (folder or "
     "array of files)"},
    {"file.scripts.imageProcessor",
     R"j({"input":"$tmp","output":"$tmp/empty","format":"tif","quality":"x","tiffLayers":true,"width":0,"height":4})j",
     "=> {\"errors\":[],\"files\":[\"$tmp/empty/doc.tif\"]}"},
    // Layers to Files: "dir", else "output", each a non-empty text.
    {"file.export.layersToFiles", R"j({})j",
     "error: invalid parameters for `file.export.layersToFiles`: missing \"output\""},
    {"file.export.layersToFiles", R"j({"dir":""})j",
     "error: invalid parameters for `file.export.layersToFiles`: missing \"output\""},
    {"file.export.layersToFiles", R"j({"dir":5,"output":"$tmp/empty","prefix":3})j",
     "=> {\"files\":[\"$tmp/empty/Doc_0000_Layer 1.png\",\"$tmp/empty/Doc_0001_Background.png\"]}"},
    {"file.export.layersToFiles",
     R"j({"dir":"$tmp/empty","output":"$tmp/none","format":"..JPG","prefix":"","visibleOnly":"x"})j",
     "=> {\"files\":[\"$tmp/empty/_0000_Layer 1.jpg\",\"$tmp/empty/_0001_Background.jpg\"]}"},
    {"file.export.layersToFiles", R"j({"output":"$tmp/empty","format":4,"visibleOnly":false})j",
     "=> {\"files\":[\"$tmp/empty/Doc_0000_Layer 1.png\",\"$tmp/empty/Doc_0001_Background.png\"]}"},
    {"file.export.layersToFiles", R"j({"dir":"","output":5})j",
     "error: invalid parameters for `file.export.layersToFiles`: missing \"output\""},
    {"file.export.layersToFiles",
     R"j({"output":"$tmp/empty","format":"tif","tiffLayers":true,"quality":3,"prefix":"a/b"})j",
     "=> {\"files\":[\"$tmp/empty/a_b_0000_Layer 1.tif\",\"$tmp/empty/a_b_0001_Background.tif\"]}"},
    // Load Files into Stack: paths or a folder, "input" as another name.
    {"file.scripts.loadFilesIntoStack", R"j({})j",
     "error: invalid parameters for `file.scripts.loadFilesIntoStack`: missing \"paths\""},
    {"file.scripts.loadFilesIntoStack", R"j({"paths":7})j",
     "error: invalid parameters for `file.scripts.loadFilesIntoStack`: missing \"paths\""},
    {"file.scripts.loadFilesIntoStack", R"j({"paths":[1,2]})j",
     "error: invalid parameters for `file.scripts.loadFilesIntoStack`: no files to load"},
    {"file.scripts.loadFilesIntoStack", R"j({"input":["$tmp/doc.png"],"createSmartObject":1})j",
     "=> {\"document\":1,\"layers\":1}"},
    {"file.scripts.loadFilesIntoStack", R"j({"paths":"$tmp","createSmartObject":true})j",
     "=> {\"document\":1,\"layers\":1}"},
    // Conditional Mode Change: a required target, the sources as a word or a list.
    {"file.automate.conditionalModeChange", R"j({})j",
     "error: invalid parameters for `file.automate.conditionalModeChange`: missing \"to\""},
    {"file.automate.conditionalModeChange", R"j({"to":"Gray","from":"RGB"})j",
     "=> {\"changed\":true,\"mode\":\"grayscale\"}"},
    {"file.automate.conditionalModeChange", R"j({"to":"cmyk","from":["lab",3,"gray"]})j",
     "=> {\"changed\":false,\"mode\":\"rgb\"}"},
    {"file.automate.conditionalModeChange", R"j({"to":"lab","from":5})j",
     "=> {\"changed\":true,\"mode\":\"lab\"}"},
    {"file.automate.conditionalModeChange", R"j({"to":"hsv"})j",
     "error: invalid parameters for `file.automate.conditionalModeChange`: unsupported target mode "
     "\"hsv\" (rgb, grayscale, cmyk, lab)"},
    // Colour lookup tables: the size as an unsigned integer, the title and the path as texts.
    {"file.export.colorLookupTables", R"j({"size":2,"title":5,"path":3})j",
     "=> {\"cube\":\"TITLE \\\"Doc\\\"\\n# Created by Ondrel\\nLUT_3D_SIZE 2\\nDOMAIN_MIN 0.0 0.0 "
     "0.0\\nDOMAIN_MAX 1.0 1.0 1.0\\n1.000000 1.000000 1.000000\\n0.000000 1.000000 "
     "1.000000\\n1.000000 0.000000 1.000000\\n0.000000 0.000000 1.000000\\n1.000000 1.000000 "
     "0.000000\\n0.000000 1.000000 0.000000\\n1.000000 0.000000 0.000000\\n0.000000 0.000000 "
     "0.000000\\n\",\"size\":2}",
     "layer.newAdjustmentLayer.invert"},
    {"file.export.colorLookupTables", R"j({"size":2.0,"title":"T","path":"$tmp/t.cube"})j",
     "=> {\"path\":\"$tmp/t.cube\",\"size\":33}", "layer.newAdjustmentLayer.invert"},
    {"file.export.colorLookupTables", R"j({"size":1,"title":"T"})j",
     "=> {\"cube\":\"TITLE \\\"T\\\"\\n# Created by Ondrel\\nLUT_3D_SIZE 2\\nDOMAIN_MIN 0.0 0.0 "
     "0.0\\nDOMAIN_MAX 1.0 1.0 1.0\\n1.000000 1.000000 1.000000\\n0.000000 1.000000 "
     "1.000000\\n1.000000 0.000000 1.000000\\n0.000000 0.000000 1.000000\\n1.000000 1.000000 "
     "0.000000\\n0.000000 1.000000 0.000000\\n1.000000 0.000000 0.000000\\n0.000000 0.000000 "
     "0.000000\\n\",\"size\":2}",
     "layer.newAdjustmentLayer.invert"},
};

// One test runs the whole table, so a new case needs only a new row. The suite name is shared with
// the automation and image tests, which GoogleTest permits because they all use plain TEST;
// turning one into a TEST_F under the same suite name would mix fixture classes and make the run
// fail. The filter DeclaredReadersTest.* selects them together, and each test name must stay
// distinct within the suite.
TEST(DeclaredReadersTest, FileCommandsReadAsTheHandWrittenReadersDid) {
  // The expected texts depend on the Small start: one open 32 by 32 RGB document named Doc, with
  // the layers Background and Layer 1. That is why saving a flat copy warns of 2 layers, a fit to
  // width 64 with dontEnlarge true stays at 32, and closing the others closes 0. Rows that pass
  // $tmp as a folder also expect doc.png to be the sole file picked up, so adding another image to
  // the starting folder would change the batch and stack results. Another start needs its own
  // recorded outcomes.
  reader_rows::expect_rows(kFileRows, {.start = reader_rows::Start::Small});
}

}  // namespace
}  // namespace declared_readers_file_test
}  // namespace corvanthel_engine
