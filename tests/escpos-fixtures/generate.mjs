// SPDX-License-Identifier: MIT
// Writes the receipts of the virtual printer's fidelity test, encoded by a public ESC/POS
// encoder, and what the test must read back from the drawn paper (expected.tsv).
// Run it by hand after changing it (see README.md); the tests read only its output.
import { writeFileSync } from 'node:fs';
import ReceiptPrinterEncoder from '@point-of-sale/receipt-printer-encoder';
import CodepageEncoder from '@point-of-sale/codepage-encoder';
import ImageData from '@canvas/image-data';

const here = new URL('.', import.meta.url).pathname;
// A 58 mm printer of the class: 384 dots, font A 12 x 24 (32 columns), font B 9 x 24.
const model = 'epson-tm-p20ii';
const expected = [];
const encoder = (options = {}) => new ReceiptPrinterEncoder({ printerModel: model, ...options });
const save = (name, bytes) => writeFileSync(here + name, bytes);
const expect = (...fields) => expected.push(fields.join('\t'));

// Text styles, sizes, fonts and alignment: each line is read back by OCR.
{
  // White on black and stretched text are printed but not asked of OCR.
  const lines = [
    ['plain', (e) => e, true],
    ['BOLD TEXT', (e) => e.bold(true), true],
    ['Underlined', (e) => e.underline(true), true],
    ['Italic words', (e) => e.italic(true), true],
    ['INVERTED', (e) => e.invert(true), false],
  ];
  const e = encoder().initialize();
  for (const [text, style, read] of lines) {
    style(e).line(text);
    e.bold(false).underline(false).italic(false).invert(false);
    if (read) expect('ocr', 'text.bin', 'eng', text);
  }
  e.size(2, 2).line('Large 2x2').size(1, 1);
  expect('ocr', 'text.bin', 'eng', 'Large 2x2');
  e.size(3, 1).line('Wide').size(1, 1);
  e.font('B').line('Font B has 42 columns').font('A');
  expect('ocr', 'text.bin', 'eng', 'Font B has 42 columns');
  e.align('center').line('centred').align('right').line('to the right').align('left');
  expect('ocr', 'text.bin', 'eng', 'centred');
  expect('ocr', 'text.bin', 'eng', 'to the right');
  e.table(
    [{ width: 20 }, { width: 10, align: 'right' }],
    [['Coffee', '2.50'], ['Apple pie', '3.75']],
  );
  expect('ocr', 'text.bin', 'eng', 'Coffee');
  expect('ocr', 'text.bin', 'eng', 'Apple pie');
  save('text.bin', e.encode());
}

// Automatic code pages: the encoder picks a table for each run of characters and switches
// tables in the middle of a line.
{
  const lines = [
    ['pol', 'Zażółć gęślą jaźń'],
    ['pol', 'Cena: 12,50 €'],
    ['ell', 'Καλημέρα κόσμε'],
    ['rus', 'Съешь же ещё булок'],
    ['heb', 'שלום עולם'],
  ];
  const e = encoder().initialize().codepage('auto');
  for (const [lang, text] of lines) {
    // The encoder sends Hebrew in reading order and the printer prints left to right, so it
    // goes out reversed, as programs for such printers send it.
    const sent = lang === 'heb' ? [...text].reverse().join('') : text;
    e.size(2, 2).line(sent).size(1, 1);
    expect('ocr', 'scripts.bin', lang, text);
  }
  save('scripts.bin', e.encode());
}

// Barcodes and two-dimensional symbols: each is decoded from the paper.
{
  const e = encoder().initialize().align('center');
  e.barcode('ZEV-12345', 'code128', { height: 60, width: 2 }).newline();
  expect('barcode', 'codes.bin', 'Code128', 'ZEV-12345');
  e.barcode('590123412345', 'ean13', { height: 60, width: 2, text: true }).newline();
  expect('barcode', 'codes.bin', 'EAN-13', '5901234123457');
  e.pdf417('PDF417 from the encoder', { width: 3, height: 3, errorlevel: 2 }).newline();
  expect('barcode', 'codes.bin', 'PDF417', 'PDF417 from the encoder');
  for (const level of ['l', 'm', 'q', 'h']) {
    e.qrcode(`QR level ${level.toUpperCase()}`, { model: 2, size: 4, errorlevel: level }).newline();
    expect('barcode', 'codes.bin', 'QRCode', `QR level ${level.toUpperCase()}`, level.toUpperCase());
  }
  save('codes.bin', e.encode());
}

// Images as raster (GS v 0) and as columns (ESC *), thresholded and dithered, then a drawer
// pulse and a cut. A black-and-white picture thresholds to itself, dot for dot.
{
  const w = 64, h = 48;
  const shapes = new ImageData(w, h);
  const gradient = new ImageData(w, h);
  let pbm = `P1\n${w} ${h}\n`;
  for (let y = 0; y < h; ++y) {
    for (let x = 0; x < w; ++x) {
      const ring = Math.hypot(x - 20, y - 24);
      const black = (ring > 10 && ring < 18) || (x >= 44 && x < 60 && y >= 8 && y < 40 && (x + y) % 8 < 4);
      const grey = Math.round((255 * x) / (w - 1));
      const i = (y * w + x) * 4;
      shapes.data.set([black ? 0 : 255, black ? 0 : 255, black ? 0 : 255, 255], i);
      gradient.data.set([grey, grey, grey, 255], i);
      pbm += black ? '1' : '0';
    }
    pbm += '\n';
  }
  writeFileSync(here + 'shapes.pbm', pbm);
  for (const mode of ['raster', 'column']) {
    const e = encoder({ imageMode: mode }).initialize();
    e.image(shapes, w, h, 'threshold').image(gradient, w, h, 'floydsteinberg');
    e.line('after the images').pulse().cut();
    save(`images-${mode}.bin`, e.encode());
  }
  expect('image', 'images-raster.bin', 'shapes.pbm', w, h);
  expect('image', 'images-column.bin', 'shapes.pbm', w, h);
}

// Every code table of the numbering the encoder knows for this printer: one line for each row
// of 16 positions (80, 90, ... F0), each holding the row's characters that the encoder's own
// table has and sends as a byte of that row.
{
  const e = encoder().initialize();
  for (const [number, name] of encoderCodepages()) {
    const points = CodepageEncoder.getCodepoints(name, true);
    for (let row = 0x80; row < 0x100; row += 16) {
      let text = '';
      for (let b = row; b < row + 16; ++b) {
        const c = points[b];
        if (c === undefined || c === null || c === 0xfffd || (c >= 0x7f && c < 0xa1)) continue;
        const ch = String.fromCodePoint(c);
        if (CodepageEncoder.encode(ch, name)[0] !== b) continue;
        text += ch;
      }
      if (text === '') continue;
      e.codepage(name).text(text).newline();
      expect('table', 'tables.bin', number, name, row.toString(16).toUpperCase(), text);
    }
  }
  save('tables.bin', e.encode());
}

writeFileSync(here + 'expected.tsv', expected.join('\n') + '\n');

// The encoder's table numbers for this printer, lowest first, as [number, name].
function encoderCodepages() {
  const out = [];
  for (const name of CodepageEncoder.getEncodings()) {
    let bytes;
    try {
      bytes = encoder().codepage(name).text('x').encode();
    } catch {
      continue;
    }
    // ESC t n, where the encoder knows the table for this printer.
    for (let i = 0; i + 2 < bytes.length; ++i)
      if (bytes[i] === 0x1b && bytes[i + 1] === 0x74) out.push([bytes[i + 2], name]);
  }
  return out.sort((a, b) => a[0] - b[0]).filter((v, i, all) => i === 0 || v[0] !== all[i - 1][0]);
}
