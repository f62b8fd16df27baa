// A region of a page drawn by MuPDF, as the reader draws the part of a large page in view:
//   mutool run region.js FILE PAGE SCALE X Y WIDTH HEIGHT [OUT.png]
// SCALE: pixels per point; X, Y, WIDTH, HEIGHT: the region in pixels of the page at that scale.
var doc = new Document(scriptArgs[0]);
var page = doc.loadPage(parseInt(scriptArgs[1]) - 1);
var s = parseFloat(scriptArgs[2]);
var x = parseInt(scriptArgs[3]), y = parseInt(scriptArgs[4]);
var w = parseInt(scriptArgs[5]), h = parseInt(scriptArgs[6]);
var pix = new Pixmap(DeviceRGB, [x, y, x + w, y + h], false);
pix.clear(255);
var dev = new DrawDevice(Identity, pix);
page.run(dev, Scale(s, s));
dev.close();
if (scriptArgs[7])
  pix.saveAsPNG(scriptArgs[7]);
