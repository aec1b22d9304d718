// The page's entry when the app says nothing and the modules are not where
// the package looks: the error, caught by importing the package dynamically,
// says what to do.
import('./app.js').then(
    () => { document.documentElement.dataset.result = JSON.stringify({ loaded: true }); },
    (error) => { document.documentElement.dataset.result = JSON.stringify({ error: String(error.message) }); });
