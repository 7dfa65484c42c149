// The page's entry: mounts the application into the root element.
import { render } from 'preact';
import { App } from './app';
import './style.css';

render(<App />, document.getElementById('root')!);
