// Line drawings in a 24x24 box, by icon name. Mode and kind ids are icon names too, so every one of them has a row.

const circle = (cx, cy, r) => ({ cx, cy, r });
const rect = (x, y, width, height, rx) => ({ x, y, width, height, rx });
const icon = ({ paths = [], circles = [], rects = [] }) => Object.freeze({ paths, circles, rects });

export const icons = Object.freeze({
  studying: icon({
    paths: ['M4 5.5A2.5 2.5 0 0 1 6.5 3H20v15H6.5A2.5 2.5 0 0 0 4 20.5z', 'M4 20.5A2.5 2.5 0 0 0 6.5 23H20v-5', 'M8 7h8'],
  }),
  building: icon({ paths: ['M14.7 6.3a4 4 0 0 0-5.4 5.2L3 17.8V21h3.2l6.3-6.3a4 4 0 0 0 5.2-5.4l-2.6 2.6-2.3-.6-.6-2.3z'] }),
  planning: icon({ paths: ['M12 20h9', 'M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4z'] }),
  wasted: icon({ paths: ['M6 2h12M6 22h12', 'M7 2c0 5 5 6 5 10s-5 5-5 10M17 2c0 5-5 6-5 10s5 5 5 10'] }),
  pause: icon({ paths: ['M9 5v14M15 5v14'] }),
  play: icon({ paths: ['M7 4.5v15l12-7.5z'] }),
  stop: icon({ rects: [rect(6, 6, 12, 12, 2)] }),
  clock: icon({ circles: [circle(12, 12, 9)], paths: ['M12 7v5l3 2'] }),
  target: icon({ circles: [circle(12, 12, 9), circle(12, 12, 5), circle(12, 12, 1)] }),
  check: icon({ circles: [circle(12, 12, 9)], paths: ['m8 12.5 2.8 2.8L16.5 9'] }),
  door: icon({ paths: ['M14 3h5v18h-5', 'M10 17l5-5-5-5M15 12H3'] }),
  history: icon({ paths: ['M3 12a9 9 0 1 0 3-6.7L3 8', 'M3 3v5h5', 'M12 7v5l3 2'] }),
  offline: icon({ circles: [circle(14, 4, 1.6)], paths: ['m8 21 3-6 3 2v4', 'M6.5 12.5 9 9.5l4 1 2 3h3', 'm11 15 1.5-5'] }),
  calendar: icon({ rects: [rect(3.5, 5, 17, 15.5, 2)], paths: ['M3.5 9.5h17M8 3v4M16 3v4'] }),
  settings: icon({
    circles: [circle(12, 12, 3)],
    paths: ['M12 3v2.5M12 18.5V21M3 12h2.5M18.5 12H21M5.6 5.6l1.8 1.8M16.6 16.6l1.8 1.8M5.6 18.4l1.8-1.8M16.6 7.4l1.8-1.8'],
  }),
  folder: icon({
    paths: ['M3 6.5A1.5 1.5 0 0 1 4.5 5h4l2 2h9A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z'],
  }),
});

/** Drawn for a name without a drawing (or no name at all). */
export const warningIcon = icon({ paths: ['M12 3 2 20h20z', 'M12 10v4M12 17h.01'] });

export function iconFor(name) {
  return typeof name === 'string' && Object.hasOwn(icons, name) ? icons[name] : warningIcon;
}
