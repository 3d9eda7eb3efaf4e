// The page's dim layer, which only final scenes touch. `showDim` darkens the screen in a
// theme ("amber", "rose", "teal", "orange"; none for the default green) and returns the
// undo, which removes `on` and the theme class together so the fade-out shows the default
// colours and the next final scene starts clean.
//
//   scene.onEnd(showDim(dim, 'rose'));   // when the card is shown
export function showDim(dim, theme) {
  const themeClass = theme ? `theme-${theme}` : null;
  dim.classList.add('on');
  if (themeClass) dim.classList.add(themeClass);
  return () => {
    dim.classList.remove('on');
    if (themeClass) dim.classList.remove(themeClass);
  };
}
