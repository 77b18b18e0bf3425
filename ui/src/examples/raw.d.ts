// Files the bundler hands over as their text.
declare module "*?raw" {
  const text: string;
  export default text;
}
